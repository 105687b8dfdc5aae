#include "byte_chars.h"

namespace comframe {

namespace {

// Private-use characters for the bytes that the code page does not map by themselves.
constexpr char16_t kPrivateBase = 0xF700;
constexpr char16_t kPrivateFirst = 0xE000;
constexpr char16_t kPrivateLast = 0xF8FF;

}  // namespace

bool ByteCharMap::Claim(char16_t character, int byte) {
  if (byteOf_[character] >= 0) return false;  // two bytes giving one character could not come back apart
  byteOf_[character] = static_cast<std::int16_t>(byte);
  chars_[byte] = character;
  return true;
}

void ByteCharMap::ClaimPrivate(int byte) {
  char16_t preferred = static_cast<char16_t>(kPrivateBase + byte);
  if (Claim(preferred, byte)) return;
  for (char16_t character = kPrivateFirst; character <= kPrivateLast; ++character)
    if (Claim(character, byte)) return;
}

}  // namespace comframe
