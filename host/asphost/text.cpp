/*
 * Converts text between UTF-16 and a code page's bytes, compares it ignoring case, and escapes it
 * for HTML and URLs, where UrlEncode works on the bytes that Narrow gives.
 */
#include "text.h"

#include <cctype>

namespace asphost {

std::wstring Widen(std::string_view bytes, UINT codePage) {
  // The API treats a length of 0 as an error.
  if (bytes.empty()) return {};
  // The first call only measures, the second fills. The explicit length means no terminator is
  // counted.
  int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(length, L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return text;
}

std::string Narrow(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string bytes(length, '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

// An ordinal comparison, so the result does not depend on the user's locale.
bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool EndsWithIgnoringCase(std::wstring_view text, std::wstring_view end) {
  // The size check comes first, as the subtraction would wrap for a shorter text.
  return text.size() >= end.size() && SameIgnoringCase(text.substr(text.size() - end.size()), end);
}

std::wstring HtmlEncode(std::wstring_view text) {
  std::wstring encoded;
  encoded.reserve(text.size());
  for (wchar_t character : text) {
    switch (character) {
      case L'&': encoded += L"&amp;"; break;
      case L'<': encoded += L"&lt;"; break;
      case L'>': encoded += L"&gt;"; break;
      case L'"': encoded += L"&quot;"; break;
      default: encoded += character;
    }
  }
  return encoded;
}

std::wstring UrlEncode(std::wstring_view text, UINT codePage) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring encoded;
  for (unsigned char byte : Narrow(text, codePage)) {
    // The range check keeps isalnum's locale from letting bytes above 0x7F through.
    if (byte < 0x80 && std::isalnum(byte)) {
      encoded += static_cast<wchar_t>(byte);
    } else if (byte == ' ') {
      encoded += L'+';
    } else {
      encoded += L'%';
      // High half first: 0xE9 gives digits 14 and 9, so %E9.
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0xF];
    }
  }
  return encoded;
}

}  // namespace asphost
