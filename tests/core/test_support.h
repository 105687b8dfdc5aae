// Shared helpers of the core tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/body_chars.h"
#include "portable/error.h"

namespace upload::testing {

// The number of the portable::Error that `action` raises, or 0 when it returns normally.
template <typename Action>
std::int32_t RaisedNumber(Action&& action) {
  try {
    action();
  } catch (const portable::Error& error) {
    return error.number;
  }
  return 0;
}

// One unit per byte, as the request text holds the body.
inline std::u16string Widen(std::string_view bytes) {
  std::u16string text;
  for (unsigned char byte : bytes) text += static_cast<char16_t>(byte);
  return text;
}

// ASCII as it stands, any other unit as ?, for the message of a failed case.
inline std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
  return narrow;
}

// The request text of a body: the body without its first byte.
inline std::u16string RequestTextOf(std::string_view body) { return Widen(body.substr(1)); }

inline ByteChars Latin1Chars() {
  ByteChars chars{};
  for (std::size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<char16_t>(i);
  return chars;
}

// Folds Latin-1 letters too, as a system folding would, to show that the injected one is used.
inline void Latin1Upcase(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char16_t& unit = text[i];
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7)) {
      unit = static_cast<char16_t>(unit - 0x20);
    }
  }
}

}  // namespace upload::testing
