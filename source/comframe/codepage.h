// The byte characters of the system's ANSI code page, built once per process, and text in other code pages.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "portable/byte_chars.h"

namespace comframe {

const portable::ByteCharMap& AnsiByteChars();

// The character of each byte, as the request text holds them.
std::u16string ByteCharsOf(std::string_view bytes);

// The text's bytes in the code page, after those `bytes` holds; raises when the system cannot convert.
void AppendInCodePage(std::u16string_view text, unsigned codePage, std::string& bytes);

// Text to bytes for a file: byte characters as their bytes, everything else by the code page.
std::string ToAnsiBytes(std::u16string_view text);

// Bytes in the code page as text. A sequence that is not valid in it keeps one character per byte
// (the character of each byte under the ANSI code page), so nothing is lost.
std::u16string DecodeBytes(std::string_view bytes, UINT codePage);

// Text as bytes in the code page; a character that the code page lacks becomes its default character.
std::string EncodeText(std::u16string_view text, UINT codePage);

}  // namespace comframe
