#include "core/field_lookup.h"

#include <algorithm>

#include "core/file_part.h"
#include "core/header_line.h"
#include "portable/error.h"

namespace upload {
namespace {

// The first position at which the folded text holds the folded key. The text is folded a window at
// a time into one small buffer rather than into a copy of its whole length; each window reaches
// key.size() - 1 units into the next, so a key across the seam is found in the window it starts in.
std::size_t FindFolded(std::u16string_view text, std::u16string_view key, Upcase upcase) {
  constexpr std::size_t kWindow = 32768;
  std::u16string folded;
  for (std::size_t start = 0; start < text.size(); start += kWindow) {
    folded.assign(text.substr(start, kWindow + key.size() - 1));
    upcase(folded.data(), folded.size());
    const std::size_t at = folded.find(key);
    if (at != std::u16string::npos) return start + at;
  }
  return std::u16string_view::npos;
}

constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr std::u16string_view kHeadersEnd = u"\r\n\r\n";

// The value of the field from the blank line on: up to the first CR LF.
std::u16string_view ValueFrom(std::u16string_view text, std::size_t valueStart) {
  const std::size_t valueEnd = text.find(kLineEnd, valueStart);
  if (valueEnd == std::u16string_view::npos) portable::Raise(portable::kInvalidArgument);
  return text.substr(valueStart, valueEnd - valueStart);
}

// The name= of a Content-Disposition line, when the line names an ordinary field (no filename=,
// no filename*=) and reads to its end.
std::optional<std::u16string_view> FieldNameOf(std::u16string_view line) {
  const std::size_t colon = line.find(u':');
  if (colon == std::u16string_view::npos) return std::nullopt;
  std::u16string_view header = line.substr(0, colon);
  while (!header.empty() && (header.back() == u' ' || header.back() == u'\t')) header.remove_suffix(1);
  if (!EqualsIgnoringAsciiCase(header, u"Content-Disposition")) return std::nullopt;
  std::u16string_view parameters = line.substr(colon + 1);
  parameters.remove_prefix(std::min(parameters.find(u';'), parameters.size()));  // the disposition type
  std::optional<std::u16string_view> name;
  for (Parameter<char16_t> parameter; TakeParameter(parameters, parameter);) {
    if (IsKey(parameter.key, "filename") || IsKey(parameter.key, "filename*"))
      return std::nullopt;
    if (!name && IsKey(parameter.key, "name")) name = parameter.value;
  }
  // A line that does not read to its end (a quote left open) may hide a file name: it names nothing.
  if (parameters.find_first_not_of(u" \t") != std::u16string_view::npos) return std::nullopt;
  return name;
}

// Whether the headers of a part, the lines from `headers` to the blank line, name the field.
bool PartNamesField(std::u16string_view headers, std::u16string_view foldedName, Upcase upcase) {
  for (std::size_t start = 0; start < headers.size();) {
    const std::size_t end = std::min(headers.find(kLineEnd, start), headers.size());
    const std::optional<std::u16string_view> name = FieldNameOf(headers.substr(start, end - start));
    if (name) return Upcased(*name, upcase) == foldedName;
    start = end + kLineEnd.size();
  }
  return false;
}

// The end of the first delimiter, as it stands after CR LF and a hyphen, at or after `from`; npos for none.
std::size_t NextDelimiterEnd(std::u16string_view text, std::u16string_view opener, std::size_t from) {
  const std::int32_t found = PositionOf(text, opener, ToInt32(static_cast<std::int64_t>(from) + 1));
  return found == 0 ? std::u16string_view::npos : static_cast<std::size_t>(found) - 1 + opener.size();
}

// The first part of the body whose disposition names the field, its other header lines what they
// may be. Parts begin after the delimiter lines, found as the upload finds them; a part whose headers
// reach the next delimiter without a blank line has no value.
std::optional<std::u16string_view> ValueOfNamedPart(std::u16string_view text, std::u16string_view name,
                                                    Upcase upcase) {
  const std::optional<std::u16string> delimiter = ContentDelimiter(text, text);
  if (!delimiter || delimiter->empty()) return std::nullopt;
  const std::u16string foldedName = Upcased(name, upcase);
  const std::u16string opener = u"\r\n-" + *delimiter;
  // The body's first delimiter line stands at the text's start (less its first hyphen) or after a preamble.
  std::size_t lineEnd = text.front() == u'-' ? delimiter->size() : NextDelimiterEnd(text, opener, 0);
  while (lineEnd != std::u16string_view::npos) {
    const std::size_t next = NextDelimiterEnd(text, opener, lineEnd);
    // A delimiter line holds the delimiter and then nothing but CR LF; "--" after it closes the body.
    if (text.substr(lineEnd, 2) == u"--") return std::nullopt;
    if (text.substr(lineEnd, 2) == kLineEnd) {
      const std::size_t headersEnd = text.find(kHeadersEnd, lineEnd);
      if (headersEnd == std::u16string_view::npos) return std::nullopt;
      const std::size_t headersStart = lineEnd + kLineEnd.size();
      const bool blankLineInPart = next == std::u16string_view::npos || next - opener.size() >= headersEnd;
      if (blankLineInPart && headersEnd >= headersStart &&
          PartNamesField(text.substr(headersStart, headersEnd - headersStart), foldedName, upcase))
        return ValueFrom(text, headersEnd + kHeadersEnd.size());
    }
    lineEnd = next;
  }
  return std::nullopt;
}

}  // namespace

std::u16string FieldKey(std::u16string_view name) {
  std::u16string key(u"form-data; name=\"");
  key += name;
  key += u"\"\r\n\r\n";
  return key;
}

std::u16string LookupField(std::u16string_view requestText, std::u16string_view name, Upcase upcase) {
  return std::u16string(FieldValueOf(requestText, name, upcase).value_or(std::u16string_view()));
}

std::optional<std::u16string_view> FieldValueOf(std::u16string_view requestText, std::u16string_view name,
                                                Upcase upcase) {
  // Folding keeps every unit in place, so a position in the folded text is one in the original.
  const std::u16string key = Upcased(FieldKey(name), upcase);
  // The plain field of a browser, found where it has always been found (anywhere in the text).
  const std::size_t at = FindFolded(requestText, key, upcase);
  if (at != std::u16string_view::npos) return ValueFrom(requestText, at + key.size());
  return ValueOfNamedPart(requestText, name, upcase);
}

}  // namespace upload
