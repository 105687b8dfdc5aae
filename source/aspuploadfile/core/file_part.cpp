#include "core/file_part.h"

#include "core/file_names.h"
#include "core/header_line.h"
#include "core/text.h"
#include "portable/error.h"

namespace upload {
namespace {

template <class Unit>
using View = std::basic_string_view<Unit>;

// The ASCII keys of the scan, in the units that it reads.
template <class Unit>
struct Keys {
  static constexpr Unit kFileName[] = {'f', 'i', 'l', 'e', 'n', 'a', 'm', 'e', '='};
  static constexpr Unit kLineEnd[] = {'\r', '\n'};
  static constexpr Unit kHeadersEnd[] = {'\r', '\n', '\r', '\n'};
  static constexpr View<Unit> fileName{kFileName, 9}, lineEnd{kLineEnd, 2}, headersEnd{kHeadersEnd, 4};
};
constexpr std::int32_t kDelimiterLead = 4;  // content, CR, LF, first hyphen, then the delimiter
// The value of filename= as it stands on its line: from the opening quote up to the closing one
// (exclusive), or the bare token; and the rest of the line after it.
template <class Unit>
struct FileNameValue {
  View<Unit> stretch;
  bool quoted = false;
  bool closed = true;
  View<Unit> after;
};

// A quoted value that the line ends with runs to the line's last quote, as browsers' names always
// have, even with a quote inside them; otherwise to the quote that a parameter or white space follows.
template <class Unit>
FileNameValue<Unit> ValueOf(View<Unit> restOfLine) {
  FileNameValue<Unit> value;
  if (restOfLine.empty() || restOfLine.front() != Unit('"')) {
    std::size_t end = 0;
    while (end < restOfLine.size() && restOfLine[end] != Unit(';') && restOfLine[end] != Unit(' ') &&
           restOfLine[end] != Unit('\t'))
      ++end;
    value.stretch = restOfLine.substr(0, end);
    value.after = restOfLine.substr(end);
    return value;
  }
  value.quoted = true;
  std::size_t closing = restOfLine.size() - 1;
  if (closing == 0 || restOfLine.back() != Unit('"')) closing = ClosingQuote(restOfLine);
  if (closing == View<Unit>::npos) {
    value.closed = false;
    return value;
  }
  value.stretch = restOfLine.substr(0, closing);
  value.after = restOfLine.substr(closing + 1);
  return value;
}

// The name starts after the last backslash of the value, quoted or not (old browsers sent whole
// Windows paths); without one a quoted value is taken after its opening quote, a bare one whole.
// Either way only the text after a last "/" is kept.
std::u16string_view NameOf(std::u16string_view value, bool quoted) {
  if (quoted && value.find(u'\\') == std::u16string_view::npos) {
    if (value.empty() || value.front() != u'"') return {};
    value.remove_prefix(1);
  }
  return LastSegment(value);
}

// The client's name from filename*=utf-8''... among the parameters after the value, without folders.
template <class Unit>
std::u16string ExtendedName(View<Unit> parameters) {
  std::u16string text;
  for (Parameter<Unit> parameter; TakeParameter(parameters, parameter);) {
    if (!IsKey(parameter.key, "filename*") || !DecodeUtf8Value(parameter.value, text)) continue;
    const std::u16string_view name = NameOf(text, false);
    if (!name.empty()) return std::u16string(name);
  }
  return {};
}

template <class Unit, class Decode>
HeaderOutcome FindFileHeaderIn(View<Unit> request, FileHeader& header, const Decode& decode) {
  using K = Keys<Unit>;
  header = FileHeader();
  header.fileNamePos = PositionOf(request, K::fileName, 1);
  if (header.fileNamePos == 0) return HeaderOutcome::NoFormInput;
  // Only the rest of the line is read: what lies beyond its CR LF is the part's content.
  const std::size_t valueStart = static_cast<std::size_t>(header.fileNamePos) - 1 + K::fileName.size();
  const std::size_t lineEnd = request.find(K::lineEnd, valueStart);
  if (lineEnd == View<Unit>::npos) return HeaderOutcome::NoFile;
  const FileNameValue<Unit> value = ValueOf(request.substr(valueStart, lineEnd - valueStart));
  if (!value.closed) return HeaderOutcome::NoFile;
  if (value.quoted) header.closingQuotePos = ToInt32(static_cast<std::int64_t>(valueStart + value.stretch.size()) + 1);

  // filename*, where a client sends it beside filename=, holds the name in full whatever the page.
  std::u16string name = ExtendedName(value.after);
  if (name.empty()) name = NameOf(decode(value.stretch), value.quoted);
  if (name.empty()) return HeaderOutcome::NoFile;
  header.clientName = std::move(name);
  return HeaderOutcome::Found;
}

template <class Unit>
std::basic_string<Unit> DelimiterIn(View<Unit> firstLine) {
  return std::basic_string<Unit>(firstLine.substr(0, firstLine.find(Keys<Unit>::lineEnd)));
}

template <class Unit>
std::optional<std::basic_string<Unit>> ContentDelimiterIn(View<Unit> request, View<Unit> firstLine) {
  // The request text lacks the body's first byte: its own delimiter line starts with one hyphen,
  // and a CR LF preamble leaves only its LF.
  if (request.empty() || request.front() == Unit('-')) return DelimiterIn(firstLine);
  if (request.front() != Unit('\n')) return std::nullopt;
  View<Unit> rest = request.substr(1);
  while (rest.substr(0, 2) == Keys<Unit>::lineEnd) rest.remove_prefix(2);
  if (rest.size() < 2 || rest[0] != Unit('-') || rest[1] != Unit('-')) return std::nullopt;
  return DelimiterIn(rest.substr(1));
}

template <class Unit>
ContentRange LocateContentIn(View<Unit> request, std::int32_t fileNamePos, View<Unit> delimiter, std::int32_t totalBytes) {
  const View<Unit> headersEndKey = Keys<Unit>::headersEnd;
  const std::int64_t headersEnd = PositionOf(request, headersEndKey, fileNamePos);
  const std::int32_t start = ToInt32(headersEnd + static_cast<std::int64_t>(headersEndKey.size()));
  std::int64_t end = static_cast<std::int64_t>(PositionOf(request, delimiter, start)) - kDelimiterLead;
  if (end < 1) end = totalBytes;
  const std::int32_t length = ToInt32(end - start + 1);
  return ContentRange{start, static_cast<std::int32_t>(end), length};
}

template <class Unit>
View<Unit> ContentIn(View<Unit> request, const ContentRange& range) {
  if (range.length < 0 || range.start < 1) portable::Raise(portable::kInvalidArgument);
  const std::size_t from = static_cast<std::size_t>(range.start) - 1;
  if (from >= request.size()) return {};
  return request.substr(from, static_cast<std::size_t>(range.length));
}

}  // namespace

HeaderOutcome FindFileHeader(std::u16string_view requestText, FileHeader& header, const TextDecoder& decode) {
  if (decode) return FindFileHeaderIn(requestText, header, decode);
  return FindFileHeaderIn(requestText, header, [](std::u16string_view stretch) { return std::u16string(stretch); });
}

HeaderOutcome FindFileHeader(std::string_view requestBytes, FileHeader& header, const ByteDecoder& decode) {
  return FindFileHeaderIn(requestBytes, header, decode);
}

std::u16string DelimiterOf(std::u16string_view firstLine) { return DelimiterIn(firstLine); }

std::optional<std::u16string> ContentDelimiter(std::u16string_view requestText, std::u16string_view firstLine) {
  return ContentDelimiterIn(requestText, firstLine);
}

std::optional<std::string> ContentDelimiter(std::string_view requestBytes, std::string_view firstLine) {
  return ContentDelimiterIn(requestBytes, firstLine);
}

ContentRange LocateContent(std::u16string_view requestText, std::int32_t fileNamePos, std::u16string_view delimiter,
                           std::int32_t totalBytes) {
  return LocateContentIn(requestText, fileNamePos, delimiter, totalBytes);
}

ContentRange LocateContent(std::string_view requestBytes, std::int32_t fileNamePos, std::string_view delimiter,
                           std::int32_t totalBytes) {
  return LocateContentIn(requestBytes, fileNamePos, delimiter, totalBytes);
}

std::u16string_view ContentOf(std::u16string_view requestText, const ContentRange& range) {
  return ContentIn(requestText, range);
}

std::string_view ContentOf(std::string_view requestBytes, const ContentRange& range) {
  return ContentIn(requestBytes, range);
}

std::u16string TakeContent(std::u16string_view requestText, const ContentRange& range) {
  return std::u16string(ContentOf(requestText, range));
}

}  // namespace upload
