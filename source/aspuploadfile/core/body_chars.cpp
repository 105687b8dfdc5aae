/*
 * Turns bytes of a request body into UTF-16 units through a table indexed by byte value, either
 * one by one up to a CR LF or in bulk. The bulk call takes the SSE2 route where the build has it,
 * and that route first measures which range of bytes the table changes. A narrow range goes to a
 * 16-at-a-time lookup when the processor has SSSE3; otherwise blocks are zero-extended and the
 * changed bytes are patched. The bytes left after the last full block go through the plain table
 * loop, so each route gives the units that a plain lookup would.
 */
#include "core/body_chars.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "portable/error.h"

namespace upload {
namespace {

// The size is tested first, so an empty or one-unit text is not indexed before its start.
bool EndsWithLineBreak(const std::u16string& text) {
  return text.size() >= 2 && text[text.size() - 2] == u'\r' && text.back() == u'\n';
}

// Through the table, four at a time.
void WidenThroughTable(const std::uint8_t* bytes, std::size_t count, const ByteChars& chars, char16_t* out) {
  std::size_t at = 0;
  for (; at + 4 <= count; at += 4) {
    out[at] = chars[bytes[at]];
    out[at + 1] = chars[bytes[at + 1]];
    out[at + 2] = chars[bytes[at + 2]];
    out[at + 3] = chars[bytes[at + 3]];
  }
  for (; at < count; ++at) out[at] = chars[bytes[at]];
}

#if defined(__SSE2__)
// The bytes from `low` to `low + span` hold every byte that the table does not map to itself.
struct OwnCharacters {
  bool any = false;
  std::uint8_t low = 0, span = 0;
};

// Bytes inside the range may still map to themselves; looking them up is harmless, as the table
// gives back their own value. If 0x80 and 0x9F are the outermost changed bytes, low is 0x80 and
// span 0x1F.
OwnCharacters OwnCharactersOf(const ByteChars& chars) {
  OwnCharacters own;
  std::size_t low = chars.size(), high = 0;
  for (std::size_t byte = 0; byte < chars.size(); ++byte) {
    if (chars[byte] == byte) continue;
    // The table's size stands for "none found yet", since no byte index can reach it.
    if (low == chars.size()) low = byte;
    high = byte;
  }
  if (low == chars.size()) return own;
  own.any = true;
  own.low = static_cast<std::uint8_t>(low);
  own.span = static_cast<std::uint8_t>(high - low);
  return own;
}

constexpr std::size_t kBlock = 16;

// Own characters within 32 bytes (0x80-0x9F under 1252) are looked up 16 at a time as well: each
// byte of the character from two tables of 16.
[[gnu::target("ssse3")]] void WidenNarrowRange(const std::uint8_t* bytes, std::size_t count, const ByteChars& chars,
                                               const OwnCharacters& own, char16_t* out) {
  // Room for 32 entries is enough only because WidenBlocks checks the span before calling. The
  // alignment is required by the aligned loads below.
  alignas(16) std::uint8_t lowBytes[32] = {}, highBytes[32] = {};
  for (std::size_t index = 0; index <= own.span; ++index) {
    const char16_t character = chars[own.low + index];
    lowBytes[index] = static_cast<std::uint8_t>(character & 0xFF);
    highBytes[index] = static_cast<std::uint8_t>(character >> 8);
  }
  const __m128i low0 = _mm_load_si128(reinterpret_cast<const __m128i*>(lowBytes));
  const __m128i low1 = _mm_load_si128(reinterpret_cast<const __m128i*>(lowBytes + 16));
  const __m128i high0 = _mm_load_si128(reinterpret_cast<const __m128i*>(highBytes));
  const __m128i high1 = _mm_load_si128(reinterpret_cast<const __m128i*>(highBytes + 16));
  const __m128i start = _mm_set1_epi8(static_cast<char>(own.low));
  const __m128i span = _mm_set1_epi8(static_cast<char>(own.span));
  const __m128i fifteen = _mm_set1_epi8(15), sixteen = _mm_set1_epi8(16);
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i offset = _mm_sub_epi8(block, start);
    // SSE2 has no unsigned "at most" for bytes, so min(offset, span) == offset stands in for it. A
    // byte below the range wraps to an offset above the span: with low 0x80 and span 0x1F, 0x41
    // gives 0xC1 and stays out.
    const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
    // The shuffle picks one of 16 entries by the low four bits, and bit 4 of the offset tells
    // which half applies. With low 0x80, byte 0x93 has offset 0x13, so entry 3 of the second half.
    const __m128i index = _mm_and_si128(offset, fifteen);
    const __m128i upper = _mm_cmpeq_epi8(_mm_and_si128(offset, sixteen), sixteen);
    const __m128i lowByte = _mm_or_si128(_mm_andnot_si128(upper, _mm_shuffle_epi8(low0, index)),
                                         _mm_and_si128(upper, _mm_shuffle_epi8(low1, index)));
    const __m128i highByte = _mm_or_si128(_mm_andnot_si128(upper, _mm_shuffle_epi8(high0, index)),
                                          _mm_and_si128(upper, _mm_shuffle_epi8(high1, index)));
    // Bytes outside the range keep their value and get a high byte of 0; interleaving low byte
    // first gives little-endian units.
    const __m128i first = _mm_or_si128(_mm_and_si128(inRange, lowByte), _mm_andnot_si128(inRange, block));
    const __m128i second = _mm_and_si128(inRange, highByte);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(first, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(first, second));
  }
  WidenThroughTable(bytes + at, count - at, chars, out + at);
}

// Each block of 16 is zero-extended as it is; the bytes in the range of the table's own
// characters are then put right one by one.
void WidenBlocks(const std::uint8_t* bytes, std::size_t count, const ByteChars& chars, char16_t* out) {
  const OwnCharacters own = OwnCharactersOf(chars);
  // SSSE3 is asked for at run time because the build promises SSE2 alone, and the shuffle would be
  // an illegal instruction without it.
  if (own.any && own.span < 32 && __builtin_cpu_supports("ssse3")) return WidenNarrowRange(bytes, count, chars, own, out);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi8(static_cast<char>(own.low));
  const __m128i span = _mm_set1_epi8(static_cast<char>(own.span));
  std::size_t at = 0;
  for (; at + kBlock <= count; at += kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(block, zero));
    if (!own.any) continue;
    const __m128i offset = _mm_sub_epi8(block, low);
    auto inRange = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset)));
    // Clearing the lowest set bit each round visits just the marked lanes: mask 0101 gives lane 0,
    // then lane 2. The loop test also keeps zero from the bit count, whose result would be
    // undefined.
    for (; inRange; inRange &= inRange - 1) {
      const std::size_t lane = at + static_cast<std::size_t>(__builtin_ctz(inRange));
      out[lane] = chars[bytes[lane]];
    }
  }
  WidenThroughTable(bytes + at, count - at, chars, out + at);
}
#endif

}  // namespace

// The caller provides room for `count` units in `out`; a count of 0 writes nothing.
void WidenBytes(const std::uint8_t* bytes, std::size_t count, const ByteChars& chars, char16_t* out) {
#if defined(__SSE2__)
  WidenBlocks(bytes, count, chars, out);
#else
  WidenThroughTable(bytes, count, chars, out);
#endif
}

void ScanFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, std::u16string& firstLine) {
  std::size_t position = 0;
  while (!EndsWithLineBreak(firstLine)) {
    ++position;
    // The bound is tested before the read, so a body of 0 or 1 bytes raises at once unless the
    // line is already complete. Units appended before a raise stay in firstLine.
    if (position >= size) portable::Raise(portable::kSubscriptOutOfRange);
    firstLine += chars[body[position]];
  }
}

}  // namespace upload
