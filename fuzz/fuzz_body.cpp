/*
 * Runs one input through the upload library's capture, header, content, field, filter, fragment
 * and path functions, and aborts at the first result that differs from a plainer recomputation.
 * FuzzOne draws its table, folding and odd arguments from a generator seeded by the input, so a
 * failing input carries its own choices. Control follows the library's own path: the first line
 * gives the delimiter, the file header gives the position, and both locate the content. Where a
 * check catches comframe::Error, it also demands the right error number and a condition that
 * justifies it.
 */
#include "fuzz_body.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "comframe/error.h"
#include "core/capture.h"
#include "core/extension_filter.h"
#include "core/field_lookup.h"
#include "core/file_part.h"
#include "core/fragments.h"
#include "core/paths.h"
#include "core/text.h"

namespace upload::fuzz {
namespace {

using std::u16string;
using std::u16string_view;
constexpr std::size_t npos = u16string_view::npos;

// Aborts rather than throws, so the catch blocks around many of these checks can't swallow a
// failure. Unlike assert it stays active under NDEBUG, and the do-while makes it a single
// statement after an unbraced if or for.
#define CHECK(condition)                                                                \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)

// Folds Latin-1 letters as well, and maps one unit onto another unit that is also in the text, to
// stand in for a system folding that is not plain ASCII.
void WideUpcase(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char16_t& unit = text[i];
    // 0xF7 is the division sign, which sits among the small letters but has no capital. A letter
    // moves down by 0x20, so 0xE9 becomes 0xC9.
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7)) {
      unit = static_cast<char16_t>(unit - 0x20);
    } else if (unit == 0xFF) {
      // The capital of this letter lies outside Latin-1; subtracting 0x20 would give 0xDF, a
      // different letter.
      unit = 0x178;
    }
  }
}

// Both tables keep bytes below 0x80 unchanged, so CR LF, quotes and header words are found under
// either. Each byte gets a unit of its own; byte 0x80 becomes 0xE080 in the wide table.
ByteChars MakeChars(bool wide) {
  ByteChars chars{};
  for (std::size_t byte = 0; byte < chars.size(); ++byte) {
    // The wide table gives bytes 128 and up characters outside Latin-1, as a double-byte code page does.
    chars[byte] = static_cast<char16_t>(wide && byte >= 0x80 ? 0xE000 + byte : byte);
  }
  return chars;
}

// Deterministic choices drawn from the input itself.
class Choices : public SplitMix {
 public:
  // The draws form one sequence, so adding, removing or moving a draw changes what later checks
  // receive for an input kept from an earlier run.
  Choices(const std::uint8_t* data, std::size_t size) : SplitMix(Seed(data, size)) {}
  // Any 32-bit value, often a small or boundary one.
  std::int32_t Int32() {
    switch (Next() % 4) {
      case 0: return static_cast<std::int32_t>(static_cast<std::uint32_t>(Next()));
      case 1: return INT32_MAX - static_cast<std::int32_t>(Below(3));
      case 2: return INT32_MIN + static_cast<std::int32_t>(Below(3));
      default: return static_cast<std::int32_t>(Below(64)) - 8;
    }
  }
  // The result may be empty, even at the very end of the text. It is a view, so the text has to
  // outlive it.
  u16string_view Slice(u16string_view text) {
    const std::size_t from = Below(text.size() + 1);
    return text.substr(from, Below(text.size() - from + 1));
  }

 private:
  static std::uint64_t Seed(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull ^ size;
    for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 0x100000001B3ull;
    return seed;
  }
};

// The first test keeps substr from throwing when the position is past the end. A remainder shorter
// than the wanted text simply compares unequal.
bool ContainsAt(u16string_view text, std::size_t at, u16string_view what) {
  return at <= text.size() && text.substr(at, what.size()) == what;
}

void CheckFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, u16string& firstLine) {
  // Where the first CR LF ends, reading from the second byte; 0 when there is none.
  std::size_t lineEnd = 0;
  // Written as i + 1 < size because size - 1 would wrap round for an empty body.
  for (std::size_t i = 1; i + 1 < size && lineEnd == 0; ++i) {
    if (body[i] == '\r' && body[i + 1] == '\n') lineEnd = i + 2;
  }
  try {
    ScanFirstLine(body, size, chars, firstLine);
    CHECK(lineEnd != 0);
    // Byte 0 is left out and the CR LF is kept: for the five bytes "--x" CR LF, lineEnd is 5 and
    // the line holds the four units "-x" CR LF.
    CHECK(firstLine.size() == lineEnd - 1);
    for (std::size_t i = 1; i < lineEnd; ++i) CHECK(firstLine[i - 1] == chars[body[i]]);
  } catch (const comframe::Error& error) {
    CHECK(error.number == comframe::kSubscriptOutOfRange);
    CHECK(lineEnd == 0);
    // Nothing is assumed about what a failed scan leaves behind, so the caller goes on with an
    // empty line and an empty delimiter.
    firstLine.clear();
  }

  u16string done = u"-x\r\n";
  ScanFirstLine(body, size, chars, done);  // already a whole line: nothing read, even from no body
  CHECK(done == u"-x\r\n");
}

void CheckDelimiter(u16string_view firstLine, u16string_view delimiter) {
  CHECK(firstLine.substr(0, delimiter.size()) == delimiter);
  CHECK(delimiter.find(u"\r\n") == npos);
  // With the two checks above, this pins the delimiter to exactly the text before the first CR LF,
  // or to the whole line when it has none.
  CHECK(delimiter.size() == firstLine.size() || ContainsAt(firstLine, delimiter.size(), u"\r\n"));
}

void CheckHeader(u16string_view text, HeaderOutcome outcome, const FileHeader& header) {
  const std::size_t key = text.find(u"filename=");
  // Header positions count from 1, which leaves 0 free to mean that the key is absent.
  CHECK(header.fileNamePos == (key == npos ? 0 : static_cast<std::int32_t>(key) + 1));
  CHECK(header.closingQuotePos >= 0 && static_cast<std::size_t>(header.closingQuotePos) <= text.size());
  CHECK((outcome == HeaderOutcome::NoFormInput) == (key == npos));
  if (outcome != HeaderOutcome::Found) {
    CHECK(header.clientName.empty());
    return;
  }
  // For filename="C:\a.txt" at index 0, the opening quote is at index 9 and the closing one at 18,
  // so closingQuotePos is 19 and the client name is a.txt.
  const std::size_t opening = key + 9;
  const std::size_t closing = static_cast<std::size_t>(header.closingQuotePos) - 1;
  CHECK(closing > opening && ContainsAt(text, closing, u"\"\r\n"));
  CHECK(text[opening] == u'"');
  // Only a quote followed by CR LF closes the name, so a quote earlier in the value stays part of
  // it.
  CHECK(text.find(u"\"\r\n", key) == closing);
  const u16string_view raw = text.substr(opening + 1, closing - opening - 1);
  const u16string& name = header.clientName;
  CHECK(!name.empty() && name.size() <= raw.size());
  CHECK(raw.substr(raw.size() - name.size()) == name);
  CHECK(name.find_first_of(u"\\/") == npos);
  // The name has no separator in it and is either the whole value or preceded by one, so it must
  // be everything after the last slash or backslash.
  CHECK(raw.size() == name.size() || raw[raw.size() - name.size() - 1] == u'\\' ||
        raw[raw.size() - name.size() - 1] == u'/');
}

void CheckNameParts(u16string_view name) {
  // Checked in one direction only: an accepted name must meet these rules, while a refused one is
  // not examined. Windows drops trailing dots and spaces, so a name ending in one would be stored
  // under another.
  if (IsPlainFileName(name)) {
    CHECK(!name.empty() && name.back() != u'.' && name.back() != u' ');
    for (char16_t unit : name) CHECK(unit >= 32 && u16string_view(u"<>:\"|?*/\\").find(unit) == npos);
  }
  const u16string extension = ExtensionOf(name);
  CHECK(extension.find(u'.') == npos);
  if (name.find(u'.') == npos) {
    CHECK(extension.empty());
  } else {
    // The extension follows the last dot: "a.tar.gz" gives "gz" and "a." gives an empty one. The
    // size test comes first so that the subtraction can't wrap.
    CHECK(name.size() > extension.size() && name.substr(name.size() - extension.size() - 1) == u"." + extension);
  }
}

void CheckTaken(u16string_view text, const ContentRange& range) {
  try {
    const u16string taken = TakeContent(text, range);
    CHECK(range.length >= 0 && range.start >= 1);
    const std::size_t from = static_cast<std::size_t>(range.start) - 1;
    // The length is cut at the end of the text: with 10 units, start 8 and length 5, three units
    // are taken. A start past the end yields nothing rather than an error.
    const std::size_t expected =
        from >= text.size() ? 0 : std::min(static_cast<std::size_t>(range.length), text.size() - from);
    CHECK(taken.size() == expected);
    if (expected != 0) CHECK(text.substr(from, expected) == taken);
  } catch (const comframe::Error& error) {
    CHECK(error.number == comframe::kInvalidArgument);
    CHECK(range.length < 0 || range.start < 1);
  }
}

void CheckContent(u16string_view text, std::int32_t fileNamePos, u16string_view delimiter, std::int32_t totalBytes) {
  ContentRange range{};
  try {
    range = LocateContent(text, fileNamePos, delimiter, totalBytes);
  } catch (const comframe::Error& error) {
    CHECK(error.number == comframe::kOverflow);
    // Overflow is acceptable only when the end falls back to a totalBytes near INT32_MIN. The
    // start is at most text.size() + 4, so this bound covers the subtraction with a little to
    // spare.
    CHECK(static_cast<std::int64_t>(totalBytes) < INT32_MIN + static_cast<std::int64_t>(text.size()) + 8);
    return;
  }
  CHECK(range.start >= 4 && static_cast<std::size_t>(range.start) <= text.size() + 4);
  CHECK(static_cast<std::int64_t>(range.length) == static_cast<std::int64_t>(range.end) - range.start + 1);
  const std::size_t searchFrom = fileNamePos < 1 ? 0 : static_cast<std::size_t>(fileNamePos) - 1;
  const std::size_t headersEnd = text.find(u"\r\n\r\n", searchFrom);
  // A blank line at index 10 puts the content at position 15, counted from 1. Without a blank line
  // the search counts as 0, which leaves a start of 4.
  CHECK(range.start == (headersEnd == npos ? 4 : static_cast<std::int64_t>(headersEnd) + 5));
  // The delimiter is 4 units after the end: content, CR, LF, the hyphen the stored delimiter lacks.
  const std::size_t found = text.find(delimiter, static_cast<std::size_t>(range.start) - 1);
  const std::int64_t end = found == npos ? -4 : static_cast<std::int64_t>(found) + 1 - 4;
  // If content starts at position 15 and the delimiter is found at index 22, the end is 19 and the
  // length 5. A missing delimiter, or one too near the front, makes totalBytes the end; the length
  // may then be negative, which CheckTaken expects to be refused.
  CHECK(range.end == (end < 1 ? totalBytes : end));
  CheckTaken(text, range);
}

// The text folded one unit at a time, to check that the lookup folds units by themselves.
u16string FoldUnits(u16string_view text, Upcase upcase) {
  u16string folded(text);
  for (char16_t& unit : folded) upcase(&unit, 1);
  return folded;
}

// The first match of the folded key in the folded text, found the slow way, or npos.
std::size_t SlowFind(u16string_view foldedText, u16string_view foldedKey) {
  // Adding on the left avoids the wrap that text size minus key size would give for a key longer
  // than the text.
  for (std::size_t at = 0; at + foldedKey.size() <= foldedText.size(); ++at) {
    std::size_t i = 0;
    while (i < foldedKey.size() && foldedText[at + i] == foldedKey[i]) ++i;
    if (i == foldedKey.size()) return at;
  }
  return npos;
}

// The folded text must come from the same text and folding. Folding keeps the length, so an index
// found there is used to cut the value from the unfolded text.
void CheckField(u16string_view text, u16string_view foldedText, u16string_view name, Upcase upcase) {
  const u16string key = FieldKey(name);
  CHECK(key == u"form-data; name=\"" + u16string(name) + u"\"\r\n\r\n");
  const std::size_t at = SlowFind(foldedText, FoldUnits(key, upcase));
  const std::size_t lineEnd = at == npos ? npos : text.find(u"\r\n", at + key.size());
  try {
    const u16string value = LookupField(text, name, upcase);
    if (at == npos) {
      CHECK(value.empty());
    } else {
      CHECK(lineEnd != npos);
      CHECK(value == text.substr(at + key.size(), lineEnd - at - key.size()));
    }
  } catch (const comframe::Error& error) {
    CHECK(error.number == comframe::kInvalidArgument);
    // An error is right only when the key is present but no CR LF ends its value; an absent field
    // gives an empty value instead.
    CHECK(at != npos && lineEnd == npos);
  }
}

// Field names that the text itself holds (name="..."), so that lookups hit as well as miss.
std::vector<u16string> NamesIn(u16string_view text) {
  std::vector<u16string> names = {u"", u"a", u"f"};
  // The limit of 8 includes the three fixed names, so at most five come from the text. The pattern
  // also matches inside filename=", so file names are tried as field names too.
  for (std::size_t at = text.find(u"name=\""); at != npos && names.size() < 8; at = text.find(u"name=\"", at + 1)) {
    const std::size_t end = text.find(u'"', at + 6);
    if (end == npos) break;
    names.emplace_back(text.substr(at + 6, end - at - 6));
  }
  return names;
}

void CheckExtensionFilter(u16string_view extension, Choices& choices, Upcase upcase) {
  const u16string folded = Upcased(extension, upcase);
  ExtensionList acceptable{{u"jpg", u"gif"}, choices.Below(2) == 0};
  ExtensionList unacceptable{{u"exe", u"asp"}, choices.Below(2) == 0};
  if (choices.Below(2) == 0) acceptable.entries.emplace_back(extension);
  if (choices.Below(2) == 0) unacceptable.entries.emplace_back(choices.Below(2) == 0 ? u16string(extension) : folded);
  const u16string result = CheckExtension(extension, acceptable, unacceptable, upcase);
  CHECK(result.empty() || result == ExtensionRefusal(extension));
  if (!acceptable.inForce && !unacceptable.inForce) CHECK(result.empty());
  bool listed = false;
  for (const u16string& entry : unacceptable.entries) listed = listed || Upcased(entry, upcase) == folded;
  // The unacceptable list wins over the acceptable one and compares folded text, whereas the
  // acceptable list below compares exactly: "EXE" is refused by an entry "exe", but "JPG" is not
  // accepted by "jpg".
  if (unacceptable.inForce && listed) CHECK(!result.empty());
  if (!unacceptable.inForce || !listed) {
    bool accepted = !acceptable.inForce;
    for (const u16string& entry : acceptable.entries) accepted = accepted || entry == extension;
    CHECK(result.empty() == accepted);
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
      if (!known && ContainsAt(escaped, i, entity)) {
        text += unit;
        // Moving past the whole entity decodes it only once, so "&amp;lt;" gives back "&lt;" and
        // not a bare angle bracket.
        i += entity.size();
        known = true;
      }
    }
    if (!known) return false;
  }
  return true;
}

void CheckFragments(u16string_view outside, std::int64_t length, std::int64_t maximum) {
  const u16string escaped = HtmlEscape(outside);
  u16string back;
  CHECK(Unescape(escaped, back) && back == outside);
  CHECK(ErrorFragment(outside).size() == ErrorFragment(u"").size() + escaped.size());
  // The refusal holds the escaped extension twice, hence the factor of two.
  CHECK(ExtensionRefusal(outside).size() == ExtensionRefusal(u"").size() + 2 * escaped.size());
  const u16string sized = SizeFragment(outside, length, maximum);
  // The baseline already contains a "0" for each number, so 2 is taken off: 2000 and 1000 add six
  // units to it, not eight.
  CHECK(sized.size() == SizeFragment(u"", 0, 0).size() + escaped.size() + comframe::Decimal(length).size() +
                            comframe::Decimal(maximum).size() - 2);
  CHECK(sized.find(escaped) != npos);
}

void CheckPaths(u16string_view current, u16string_view input, u16string_view path) {
  const u16string target = TargetPathFromInput(current, input);
  if (input.empty()) {
    CHECK(target == current);
  } else {
    CHECK(target.back() == u'\\' && target.substr(0, input.size()) == input);
    CHECK(target.size() == input.size() + (input.back() == u'\\' ? 0 : 1));
  }
  // Called without a try, so the caller has to keep the path within the limit.
  const u16string directory = DirectoryOf(path);  // fuzz slices stay below the 32767 limit
  CHECK(path.substr(0, directory.size()) == directory);
  const std::size_t lastBackslash = path.rfind(u'\\');
  CHECK(directory.size() == (lastBackslash == npos ? path.size() : lastBackslash + 1));
}

}  // namespace

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  Choices choices(data, size);
  const ByteChars chars = MakeChars(choices.Below(2) == 0);
  const Upcase upcase = choices.Below(2) == 0 ? AsciiUpcase : WideUpcase;

  u16string requestText;
  // Starts at byte 1, like the first line, so the text is one unit shorter than the totalBytes
  // taken from size.
  for (std::size_t i = 1; i < size; ++i) requestText += chars[data[i]];
  const auto totalBytes = static_cast<std::int32_t>(size);

  u16string firstLine;
  CheckFirstLine(data, size, chars, firstLine);
  const u16string delimiter = DelimiterOf(firstLine);
  CheckDelimiter(firstLine, delimiter);

  FileHeader header;
  const HeaderOutcome outcome = FindFileHeader(requestText, header);
  CheckHeader(requestText, outcome, header);
  CheckNameParts(header.clientName);
  CheckNameParts(choices.Slice(requestText));
  CheckExtensionFilter(ExtensionOf(header.clientName), choices, upcase);
  CheckExtensionFilter(choices.Slice(requestText), choices, upcase);

  CheckContent(requestText, header.fileNamePos, delimiter, totalBytes);
  // Repeats the check with unrelated values, reaching negative positions, totals near the 32-bit
  // limits and delimiters that a parsed header would not supply.
  CheckContent(requestText, choices.Int32(), choices.Slice(requestText), choices.Int32());
  CheckTaken(requestText, ContentRange{choices.Int32(), choices.Int32(), choices.Int32()});

  // Folded once here and shared by the lookups below, which would otherwise each fold the whole
  // text again.
  const u16string foldedText = FoldUnits(requestText, upcase);
  for (const u16string& name : NamesIn(requestText)) CheckField(requestText, foldedText, name, upcase);
  CheckField(requestText, foldedText, choices.Slice(requestText), upcase);

  CheckFragments(choices.Slice(requestText), choices.Int32(), choices.Int32());
  CheckFragments(header.clientName, static_cast<std::int64_t>(size), -1);
  CHECK(!SizeLimitFragment().empty() && !MissingHolderFragment().empty());
  CHECK(!NoFormInputFragment().empty() && !NoFileFragment().empty());

  if (requestText.size() <= 32767) {
    CheckPaths(choices.Slice(requestText), choices.Slice(requestText), requestText);
  } else {
    CheckPaths(u"", choices.Slice(requestText), requestText.substr(0, 32767));
  }
  CHECK(PositionOf(requestText, delimiter, 1) ==
        (requestText.find(delimiter) == npos ? 0 : static_cast<std::int32_t>(requestText.find(delimiter)) + 1));
}

}  // namespace upload::fuzz
