#include "core/text.h"

#include <limits>

#include "comframe/error.h"

namespace upload {

void AsciiUpcase(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= u'a' && text[i] <= u'z') text[i] = static_cast<char16_t>(text[i] - (u'a' - u'A'));
  }
}

std::u16string Upcased(std::u16string_view text, Upcase upcase) {
  std::u16string copy(text);
  upcase(copy.data(), copy.size());
  return copy;
}

std::int32_t ToInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    comframe::Raise(comframe::kOverflow);
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t PositionOf(std::u16string_view text, std::u16string_view what, std::int32_t from) {
  const std::size_t start = from < 1 ? 0 : static_cast<std::size_t>(from) - 1;
  const std::size_t found = text.find(what, start);
  if (found == std::u16string_view::npos) return 0;
  return ToInt32(static_cast<std::int64_t>(found) + 1);
}

}  // namespace upload
