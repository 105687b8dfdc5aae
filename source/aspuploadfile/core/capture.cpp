/*
 * Widens body bytes to UTF-16 units in bulk and reads the first line up to its CR LF. The bulk
 * call uses SSE2 blocks only when the table leaves bytes below 0x80 unchanged; otherwise the whole
 * input goes through the table loop.
 */
#include "core/capture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comframe/error.h"

namespace upload {
namespace {

bool EndsWithLineBreak(const std::u16string& text) {
  return text.size() >= 2 && text[text.size() - 2] == u'\r' && text.back() == u'\n';
}

#if defined(__SSE2__)
// The block loop relies on this: it zero-extends ASCII without consulting the table, which would
// give wrong units if the table changed even one of those bytes.
bool MapsAsciiToItself(const ByteChars& chars) {
  for (std::size_t byte = 0; byte < 0x80; ++byte)
    if (chars[byte] != byte) return false;
  return true;
}
#endif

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

}  // namespace

void WidenBytes(const std::uint8_t* bytes, std::size_t count, const ByteChars& chars, char16_t* out) {
#if defined(__SSE2__)
  if (MapsAsciiToItself(chars)) {
    constexpr std::size_t kBlock = 16;
    const __m128i zero = _mm_setzero_si128();
    std::size_t at = 0;
    while (at + kBlock <= count) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      // The mask gathers the top bit of each byte. One byte of 128 or above sends its whole block
      // of 16 through the table.
      if (_mm_movemask_epi8(block) == 0) {  // no byte of 128 or above
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(block, zero));
      } else {
        WidenThroughTable(bytes + at, kBlock, chars, out + at);
      }
      at += kBlock;
    }
    // Fewer than 16 bytes remain here, too few for another block load.
    return WidenThroughTable(bytes + at, count - at, chars, out + at);
  }
#endif
  WidenThroughTable(bytes, count, chars, out);
}

void ScanFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, std::u16string& firstLine) {
  std::size_t position = 0;
  while (!EndsWithLineBreak(firstLine)) {
    ++position;
    // Tested after the increment and before the read, so the last index read is size - 1.
    if (position >= size) comframe::Raise(comframe::kSubscriptOutOfRange);
    firstLine += chars[body[position]];
  }
}

}  // namespace upload
