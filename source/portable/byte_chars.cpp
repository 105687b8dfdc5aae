#include "byte_chars.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace portable {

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

void ByteCharMap::NoteRemappedBytes() {
  for (std::size_t byte = 0; byte < chars_.size(); ++byte) {
    if (chars_[byte] == byte) continue;
    if (!anyRemapped_) remappedLow_ = static_cast<std::uint8_t>(byte);
    remappedHigh_ = static_cast<std::uint8_t>(byte);
    anyRemapped_ = true;
  }
}

// Every character of the block through the table, without a branch each; false when one of them
// is no byte character.
bool ByteCharMap::LookUpBlock(const char16_t* text, std::size_t count, char* out) const {
  int missing = 0;
  for (std::size_t index = 0; index < count; ++index) {
    const std::int16_t byte = byteOf_[text[index]];
    out[index] = static_cast<char>(byte);
    missing |= byte;
  }
  return missing >= 0;
}

// 16 characters at a time: a block whose characters are all below 256 and outside the remapped range
// is its own bytes, packed as they are; any other block goes through the table, and the first
// character that is no byte character ends the run.
std::size_t ByteCharMap::EncodeLeadingByteChars(std::u16string_view text, char* out) const {
  std::size_t at = 0;
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi8(static_cast<char>(remappedLow_));
  const __m128i span = _mm_set1_epi8(static_cast<char>(remappedHigh_ - remappedLow_));
  for (; at + kBlock <= text.size(); at += kBlock) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 8));
    const __m128i narrow = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_srli_epi16(first, 8), zero),
                                           _mm_cmpeq_epi16(_mm_srli_epi16(second, 8), zero));
    const __m128i bytes = _mm_packus_epi16(first, second);  // right wherever `narrow` holds
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
    auto others = static_cast<unsigned>(_mm_movemask_epi8(narrow)) ^ 0xFFFFu;
    if (anyRemapped_) {
      const __m128i offset = _mm_sub_epi8(bytes, low);
      others |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset)));
    }
    if (others && !LookUpBlock(text.data() + at, kBlock, out + at)) break;
  }
#endif
  for (; at < text.size(); ++at) {  // the rest, and a block that holds the end of the run
    const std::int16_t byte = byteOf_[text[at]];
    if (byte < 0) return at;
    out[at] = static_cast<char>(byte);
  }
  return at;
}

}  // namespace portable
