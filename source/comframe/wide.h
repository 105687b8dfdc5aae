// Windows' wide text and the libraries' texts hold the same UTF-16 units under another type.
#pragma once

#include <string>
#include <string_view>

namespace comframe {

inline std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string Utf16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace comframe
