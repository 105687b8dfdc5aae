// The names of uploaded files: the safe name kept from the browser's, the extension and its filter,
// and the numbered names that a save picks beside a taken one. Plain C++.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/multipart_parser.h"

namespace form {

// The browser's name of a file part as text: the extended name when it is well formed and its
// charset decodes, else filename's value, else the extended name as it came, which then names no
// file that may be saved under it (`decoded` false).
struct ClientName {
  std::u16string text;
  bool decoded = true;
};
// Answers false for a charset it does not know.
using CharsetDecoder = std::function<bool(std::string_view charset, std::string_view bytes, std::u16string& text)>;
// Bytes in the page's code page as text.
using PageDecoder = std::function<std::u16string(std::string_view bytes)>;
ClientName ClientNameOf(const PartHeader& header, const CharsetDecoder& decodeCharset, const PageDecoder& decodePage);

// Whether the list admits the name's extension: an empty list admits any, a list admits its
// entries without regard to ASCII letter case (a leading dot in an entry is ignored).
bool ExtensionAdmitted(const std::vector<std::u16string>& acceptable, std::u16string_view extension);

// "name.ext" for 1, "name (2).ext" for 2, and so on; the extension is what follows the last dot
// (a leading dot, as in ".profile", starts no extension).
std::u16string NumberedName(std::u16string_view name, unsigned number);

// The folder listing's pattern for the numbered names of `name`: "name (*).ext".
std::u16string NumberedNamePattern(std::u16string_view name);

// N when `candidate` is NumberedName(name, N) for an N from 2 up, letter case aside (ASCII); else 0.
unsigned NumberOfNumberedName(std::u16string_view name, std::u16string_view candidate);

// The extension that a name's short (8.3) alias would show when it is one that IIS may run (ASP,
// ASA, CER, CDX) while the extension itself is longer (pwn.asp1 is also PWN~1.ASP); else empty.
std::u16string ScriptAliasExtension(std::u16string_view extension);

// A form's temporary file: `prefix`, eight hex digits, ".tmp" (letter case aside).
bool IsTemporaryFileName(std::u16string_view name, std::u16string_view prefix);

}  // namespace form
