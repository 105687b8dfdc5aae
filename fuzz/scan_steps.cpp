#include "scan_steps.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "core/file_part.h"
#include "core/fragments.h"
#include "portable/error.h"

namespace upload::fuzz {
namespace {

// Rabin-Karp: another algorithm than the component's, and one that stays quick on a long delimiter
// of one repeated unit. The hashes wrap modulo 2^64; a window whose hash matches is compared whole.
std::size_t SearchFrom(u16string_view text, u16string_view what, std::size_t from) {
  if (from > text.size()) return npos;
  if (what.empty()) return from;
  // Without this test the first window would be read past the end of the text.
  if (text.size() - from < what.size()) return npos;
  constexpr std::uint64_t kBase = 1000003;
  std::uint64_t wanted = 0, window = 0, highest = 1;
  for (std::size_t i = 0; i < what.size(); ++i) {
    wanted = wanted * kBase + what[i];
    window = window * kBase + text[from + i];
    // Ends as kBase to the power of the pattern length minus one, the weight of the oldest unit in
    // a window.
    if (i > 0) highest *= kBase;
  }
  for (std::size_t at = from;; ++at) {
    if (window == wanted && text.substr(at, what.size()) == what) return at;
    // Tested after the comparison, so the last window still counts; beyond it there is no unit
    // left to slide in.
    if (at + what.size() >= text.size()) return npos;
    // Takes out the oldest unit at its weight, moves the others up one power and adds the next
    // unit, so each step costs the same whatever the pattern's length.
    window = (window - text[at] * highest) * kBase + text[at + what.size()];
  }
}

// Undoes HtmlEscape; false when the text holds a markup character or a stray &.
bool Unescape(u16string_view escaped, u16string& text) {
  static const std::pair<u16string_view, char16_t> kEntities[] = {
      {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&#39;", u'\''}};
  text.clear();
  for (std::size_t i = 0; i < escaped.size();) {
    if (u16string_view(u"<>\"'").find(escaped[i]) != npos) return false;
    if (escaped[i] != u'&') {
      text += escaped[i++];
      continue;
    }
    bool known = false;
    for (const auto& [entity, unit] : kEntities) {
      // At most one entity is decoded per position, and decoded text is not read again: "&amp;lt;"
      // gives "&lt;", not "<".
      if (!known && ContainsAt(escaped, i, entity)) {
        text += unit;
        i += entity.size();
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace

void CheckFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, u16string& firstLine) {
  // Where the first CR LF ends, reading from the second byte; 0 when there is none.
  std::size_t lineEnd = 0;
  for (std::size_t i = 1; i + 1 < size && lineEnd == 0; ++i) {
    if (body[i] == '\r' && body[i + 1] == '\n') lineEnd = i + 2;
  }
  try {
    ScanFirstLine(body, size, chars, firstLine);
    FUZZ_CHECK(lineEnd != 0);
    FUZZ_CHECK(firstLine.size() == lineEnd - 1);
    for (std::size_t i = 1; i < lineEnd; ++i) FUZZ_CHECK(firstLine[i - 1] == chars[body[i]]);
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == portable::kSubscriptOutOfRange);
    FUZZ_CHECK(lineEnd == 0);
    firstLine.clear();
  }

  u16string done = u"-x\r\n";
  ScanFirstLine(body, size, chars, done);  // already a whole line: nothing read, even from no body
  FUZZ_CHECK(done == u"-x\r\n");
}

// Together these say that the delimiter is the first line up to its first CR LF, or the whole line
// if it has none: "-AaB03x\r\n" gives "-AaB03x".
void CheckDelimiter(u16string_view firstLine, u16string_view delimiter) {
  FUZZ_CHECK(firstLine.substr(0, delimiter.size()) == delimiter);
  FUZZ_CHECK(delimiter.find(u"\r\n") == npos);
  FUZZ_CHECK(delimiter.size() == firstLine.size() || ContainsAt(firstLine, delimiter.size(), u"\r\n"));
}

namespace {

// The value of filename= on its line, read plainly: the stretch the name is cut from, with its
// opening quote when quoted; nothing for a quote that nothing closes.
std::optional<u16string_view> PlainValue(u16string_view line, bool& quoted) {
  quoted = !line.empty() && line[0] == u'"';
  if (!quoted) {
    std::size_t end = 0;
    while (end < line.size() && line[end] != u';' && line[end] != u' ' && line[end] != u'\t') ++end;
    return line.substr(0, end);
  }
  if (line.size() > 1 && line.back() == u'"') return line.substr(0, line.size() - 1);
  for (std::size_t at = 1; at < line.size(); ++at) {
    if (line[at] != u'"') continue;
    std::size_t next = at + 1;
    while (next < line.size() && (line[next] == u' ' || line[next] == u'\t')) ++next;
    if (next == line.size() || line[next] == u';') return line.substr(0, at);
  }
  return std::nullopt;
}

}  // namespace

void CheckHeader(u16string_view text, HeaderOutcome outcome, const FileHeader& header) {
  const std::size_t key = text.find(u"filename=");
  FUZZ_CHECK(header.fileNamePos == (key == npos ? 0 : static_cast<std::int32_t>(key) + 1));
  FUZZ_CHECK((outcome == HeaderOutcome::NoFormInput) == (key == npos));
  if (key == npos) return;
  // Nothing beyond the line's CR LF is read.
  const std::size_t lineEnd = text.find(u"\r\n", key + 9);
  if (lineEnd == npos) {
    FUZZ_CHECK(outcome == HeaderOutcome::NoFile && header.closingQuotePos == 0 && header.clientName.empty());
    return;
  }
  const u16string_view line = text.substr(key + 9, lineEnd - key - 9);
  bool quoted = false;
  const std::optional<u16string_view> value = PlainValue(line, quoted);
  const std::size_t closing = quoted && value ? key + 9 + value->size() + 1 : 0;
  FUZZ_CHECK(static_cast<std::size_t>(header.closingQuotePos) == closing);
  if (!value) FUZZ_CHECK(outcome == HeaderOutcome::NoFile);
  const u16string& name = header.clientName;
  FUZZ_CHECK((outcome == HeaderOutcome::Found) == !name.empty());
  FUZZ_CHECK(name.find_first_of(u"\\/") == npos);
  if (!value) return;

  // After the value's last backslash; without one, inside the quotes or the bare value whole; then
  // after a last slash.
  u16string_view raw = *value;
  if (raw.rfind(u'\\') != npos) {
    raw = raw.substr(raw.rfind(u'\\') + 1);
  } else if (quoted) {
    raw = raw.substr(1);
  }
  if (raw.rfind(u'/') != npos) raw = raw.substr(raw.rfind(u'/') + 1);
  // filename* after the value may give another name; without one on the line, it is this one.
  u16string after(line.substr(value->size() + (quoted ? 1 : 0)));
  AsciiUpcase(after.data(), after.size());
  if (after.find(u"FILENAME*") == npos) {
    FUZZ_CHECK(name == raw);
  } else {
    FUZZ_CHECK(name == raw || !name.empty());
  }
}

void CheckTaken(u16string_view text, const ContentRange& range) {
  try {
    const u16string taken = TakeContent(text, range);
    FUZZ_CHECK(range.length >= 0 && range.start >= 1);
    const std::size_t from = static_cast<std::size_t>(range.start) - 1;
    const std::size_t expected =
        from >= text.size() ? 0 : std::min(static_cast<std::size_t>(range.length), text.size() - from);
    FUZZ_CHECK(taken.size() == expected);
    if (expected != 0) FUZZ_CHECK(text.substr(from, expected) == taken);
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == portable::kInvalidArgument);
    FUZZ_CHECK(range.length < 0 || range.start < 1);
  }
}

void CheckContent(u16string_view text, std::int32_t fileNamePos, u16string_view delimiter, std::int32_t totalBytes) {
  ContentRange range{};
  try {
    range = LocateContent(text, fileNamePos, delimiter, totalBytes);
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == portable::kOverflow);
    FUZZ_CHECK(static_cast<std::int64_t>(totalBytes) < INT32_MIN + static_cast<std::int64_t>(text.size()) + 8);
    return;
  }
  FUZZ_CHECK(range.start >= 4 && static_cast<std::size_t>(range.start) <= text.size() + 4);
  FUZZ_CHECK(static_cast<std::int64_t>(range.length) == static_cast<std::int64_t>(range.end) - range.start + 1);
  const std::size_t searchFrom = fileNamePos < 1 ? 0 : static_cast<std::size_t>(fileNamePos) - 1;
  const std::size_t headersEnd = text.find(u"\r\n\r\n", searchFrom);
  FUZZ_CHECK(range.start == (headersEnd == npos ? 4 : static_cast<std::int64_t>(headersEnd) + 5));
  // The delimiter is 4 units after the end: content, CR, LF, the hyphen the stored delimiter lacks.
  const std::size_t found = SearchFrom(text, delimiter, static_cast<std::size_t>(range.start) - 1);
  const std::int64_t end = found == npos ? -4 : static_cast<std::int64_t>(found) + 1 - 4;
  FUZZ_CHECK(range.end == (end < 1 ? totalBytes : end));
  CheckTaken(text, range);
}

void CheckFragments(u16string_view outside, std::int64_t length, std::int64_t maximum) {
  const u16string escaped = HtmlEscape(outside);
  u16string back;
  FUZZ_CHECK(Unescape(escaped, back) && back == outside);
  FUZZ_CHECK(ErrorFragment(outside).size() == ErrorFragment(u"").size() + escaped.size());
  FUZZ_CHECK(ExtensionRefusal(outside).size() == ExtensionRefusal(u"").size() + 2 * escaped.size());
  const u16string sized = SizeFragment(outside, length, maximum);
  FUZZ_CHECK(sized.size() == SizeFragment(u"", 0, 0).size() + escaped.size() + portable::Decimal(length).size() +
                            portable::Decimal(maximum).size() - 2);
  FUZZ_CHECK(sized.find(escaped) != npos);
}

}  // namespace upload::fuzz
