// Text conversions and encodings the host needs: bytes and UTF-16 in a code page, HTML and URL
// encoding as Server.HTMLEncode / Server.URLEncode do them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

namespace asphost {

std::wstring Widen(std::string_view bytes, UINT codePage);
std::string Narrow(std::wstring_view text, UINT codePage);

// The same characters as the frame's UTF-16 strings; wchar_t is 16 bits wide on Windows.
inline std::u16string_view U16(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
inline std::wstring_view Wide(std::u16string_view text) {
  return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}
inline std::wstring_view Wide(BSTR text) { return {text ? text : L"", text ? SysStringLen(text) : 0u}; }

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b);
bool EndsWithIgnoringCase(std::wstring_view text, std::wstring_view end);

std::wstring HtmlEncode(std::wstring_view text);  // & < > " as entities
// The text's bytes in the code page; space as +, all but letters and digits as %XX.
std::wstring UrlEncode(std::wstring_view text, UINT codePage);

}  // namespace asphost
