// Finding the uploaded file in the request text: the file input's header, the client's file name,
// its extension, and the range of the file's content between the part's headers and the next
// delimiter line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace upload {

enum class HeaderOutcome { Found, NoFormInput, NoFile };

struct FileHeader {
  std::int32_t fileNamePos = 0;      // position of filename=, 0 when there is none
  std::int32_t closingQuotePos = 0;  // position of the quote that closes a quoted value, or 0
  std::u16string clientName;         // the file name without any folder; set only when Found
};

// Looks for the first filename= (case-sensitive) and reads its value on that header line alone, up
// to the line's CR LF. A quoted value runs to its closing quote: the line's last one when the line
// ends with it (a browser's name, even with a quote inside), else the first quote that white space or
// ; follows. A bare value runs to ;, white space or the line's end. The name starts after the value's
// last backslash; a quoted value without one is taken whole inside its quotes, and so is a bare one.
// Either way only the text after a last "/" is kept. A filename*=utf-8''... after the value on the
// same line gives the name instead (decoded from UTF-8 whatever the page's code page, the folders taken
// off), when it holds one. NoFormInput: no filename= at all. NoFile: no CR LF after it, a quote that
// nothing closes, or an empty name (a form that sent no file has filename="").
// `decode` reads the value in the page's code page before the folders are taken off, since a trail
// byte of a double-byte code page may be a backslash.
HeaderOutcome FindFileHeader(std::u16string_view requestText, FileHeader& header, const TextDecoder& decode = {});
// The same on the body's bytes from the second on (where the request text holds their characters):
// `decode` gives the text of the value's bytes, as the page reads them.
HeaderOutcome FindFileHeader(std::string_view requestBytes, FileHeader& header, const ByteDecoder& decode);

// The first line up to, not including, its first CR LF (the whole line when there is none).
std::u16string DelimiterOf(std::u16string_view firstLine);

// The delimiter that ends the content, as it stands after the content's CR LF and first hyphen. A body
// that starts with its delimiter line gives DelimiterOf(firstLine). One that starts with CR LF lines
// before it (a preamble some clients send) gives that line's, found past them, since the first line
// then begins inside the preamble. Nothing for a body that starts with any other text: no cut of it
// could be trusted.
std::optional<std::u16string> ContentDelimiter(std::u16string_view requestText, std::u16string_view firstLine);
std::optional<std::string> ContentDelimiter(std::string_view requestBytes, std::string_view firstLine);  // in bytes

struct ContentRange {
  std::int32_t start;   // 1-based position of the first content unit
  std::int32_t end;     // 1-based position of the last content unit
  std::int32_t length;  // end - start + 1; 0 for empty content, may be negative for a malformed body
};

// start: just after the first CR LF CR LF at or after fileNamePos, or 4 when there is none.
// end: 4 units before the delimiter at or after start (content, CR LF, then the delimiter line, whose
// leading hyphen the stored delimiter lacks); totalBytes when that is below 1 or there is no delimiter.
// An empty delimiter is found at start itself, so end = start - 4 before the rule above applies.
// Raises kOverflow when the length does not fit 32 bits.
ContentRange LocateContent(std::u16string_view requestText, std::int32_t fileNamePos,
                           std::u16string_view delimiter, std::int32_t totalBytes);
ContentRange LocateContent(std::string_view requestBytes, std::int32_t fileNamePos, std::string_view delimiter,
                           std::int32_t totalBytes);  // in bytes

// The `length` units from `start`, or up to the end of the text when it ends sooner (a body cut short
// gives one unit fewer than `length`); empty when start is beyond the end. Raises kInvalidArgument for
// a negative length or a start below 1.
std::u16string TakeContent(std::u16string_view requestText, const ContentRange& range);
std::u16string_view ContentOf(std::u16string_view requestText, const ContentRange& range);  // the same, in place
std::string_view ContentOf(std::string_view requestBytes, const ContentRange& range);        // in bytes

}  // namespace upload
