// The byte characters of the system's ANSI code page, built once per process.
#pragma once

#include <string>
#include <string_view>

#include "byte_chars.h"

namespace comframe {

const ByteCharMap& AnsiByteChars();

// Text to bytes for a file: byte characters as their bytes, everything else by the code page.
std::string ToAnsiBytes(std::u16string_view text);

}  // namespace comframe
