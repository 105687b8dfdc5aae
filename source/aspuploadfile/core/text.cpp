#include "core/text.h"

#include <algorithm>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "portable/error.h"

namespace upload {
namespace {

template <class Unit>
std::size_t FindUnit(std::basic_string_view<Unit> text, Unit unit, std::size_t from) {
  return static_cast<std::size_t>(std::find(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), unit) -
                                  text.begin());
}

// A stored upload's scan is mostly this skip through the content's bytes: 16 at a time.
std::size_t FindUnit(std::string_view text, char unit, std::size_t from) {
#if defined(__SSE2__)
  if (from < text.size() && text[from] == unit) return from;  // next to the last: a body of near-delimiters
  const __m128i wanted = _mm_set1_epi8(unit);
  for (; from + 16 <= text.size(); from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (found) return from + static_cast<std::size_t>(__builtin_ctz(found));
  }
#endif
  return FindUnit<char>(text, unit, from);
}

// Knuth-Morris-Pratt: time linear in both lengths whatever they hold. The delimiter comes from the
// body, and a plain search of a long delimiter of one repeated unit through a body of that unit
// compares every unit of the one with every unit of the other (half a minute for 512000 bytes).
template <class Unit>
std::size_t FindFrom(std::basic_string_view<Unit> text, std::basic_string_view<Unit> what, std::size_t start) {
  constexpr std::size_t npos = std::basic_string_view<Unit>::npos;
  if (start > text.size()) return npos;
  if (what.empty()) return start;
  // border[i]: the length of the longest proper prefix of what[0..i] that also ends it.
  std::vector<std::size_t> border(what.size(), 0);
  for (std::size_t i = 1, k = 0; i < what.size(); ++i) {
    while (k > 0 && what[i] != what[k]) k = border[k - 1];
    if (what[i] == what[k]) ++k;
    border[i] = k;
  }
  // k units of what are matched just before text[i]. With none matched, skip straight to the next
  // unit that can begin a match (most of a body); else extend the match as far as it goes, and on a
  // mismatch fall back to the longest border: each step moves i on or k back, so the search takes at
  // most twice as many steps as the text has units.
  const std::size_t n = text.size(), m = what.size();
  for (std::size_t i = start, k = 0;;) {
    if (k == 0) {
      i = FindUnit(text, what[0], i);
      if (n - i < m) return npos;
      // No match begins here unless its last unit is there too: one look, where extending the partial
      // match of a body full of near-delimiters would compare most of it.
      if (text[i + m - 1] != what[m - 1]) {
        ++i;
        continue;
      }
    }
    while (k < m && i < n && text[i] == what[k]) ++i, ++k;
    if (k == m) return i - m;
    if (i == n) return npos;
    k = border[k - 1];
  }
}

}  // namespace

void AsciiUpcase(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= u'a' && text[i] <= u'z') text[i] = static_cast<char16_t>(text[i] - (u'a' - u'A'));
  }
}

namespace {

template <class Unit>
bool EqualsIgnoringAsciiCaseIn(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  auto upper = [](Unit unit) { return unit >= Unit('a') && unit <= Unit('z') ? unit - (Unit('a') - Unit('A')) : unit; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](Unit x, Unit y) { return upper(x) == upper(y); });
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) { return EqualsIgnoringAsciiCaseIn(a, b); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCaseIn(a, b); }

std::u16string Upcased(std::u16string_view text, Upcase upcase) {
  std::u16string copy(text);
  upcase(copy.data(), copy.size());
  return copy;
}

std::int32_t ToInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    portable::Raise(portable::kOverflow);
  }
  return static_cast<std::int32_t>(value);
}

template <class Unit>
std::int32_t PositionIn(std::basic_string_view<Unit> text, std::basic_string_view<Unit> what, std::int32_t from) {
  const std::size_t start = from < 1 ? 0 : static_cast<std::size_t>(from) - 1;
  const std::size_t found = FindFrom(text, what, start);
  if (found == std::basic_string_view<Unit>::npos) return 0;
  return ToInt32(static_cast<std::int64_t>(found) + 1);
}

std::int32_t PositionOf(std::u16string_view text, std::u16string_view what, std::int32_t from) {
  return PositionIn(text, what, from);
}

std::int32_t PositionOf(std::string_view bytes, std::string_view what, std::int32_t from) {
  return PositionIn(bytes, what, from);
}

int HexValue(std::uint32_t code) {
  if (code >= '0' && code <= '9') return static_cast<int>(code - '0');
  if (code >= 'a' && code <= 'f') return static_cast<int>(code - 'a' + 10);
  if (code >= 'A' && code <= 'F') return static_cast<int>(code - 'A' + 10);
  return -1;
}

std::u16string ShowingControls(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string shown;
  shown.reserve(text.size());
  for (char16_t unit : text) {
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
      shown += u"\\x";
      shown += kHex[unit >> 4];
      shown += kHex[unit & 0xF];
    } else {
      shown += unit;
    }
  }
  return shown;
}

}  // namespace upload
