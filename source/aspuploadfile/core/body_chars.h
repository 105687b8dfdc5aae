// Helpers of the capture of the request body: reading the first line, which holds the multipart
// delimiter, into text, and turning the body's bytes into the request text's characters in bulk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "portable/byte_chars.h"

namespace upload {

// The character of each byte value (from the ANSI code page); 13 and 10 are CR and LF in every one.
using portable::ByteChars;

// Appends the characters of body[1], body[2], ... until firstLine ends with CR LF. Reading starts at
// the second byte, as the request text does, and firstLine is never cleared, so one that already ends
// with CR LF gets nothing. Raises kSubscriptOutOfRange when the body ends first.
void ScanFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, std::u16string& firstLine);

// Writes the character of each of the `count` bytes into `out`: 16 at a time, most bytes mapping
// to themselves under a single-byte code page, and the others through the table.
void WidenBytes(const std::uint8_t* bytes, std::size_t count, const ByteChars& chars, char16_t* out);

}  // namespace upload
