#include "core/capture.h"

#include "comframe/error.h"

namespace upload {
namespace {

bool EndsWithLineBreak(const std::u16string& text) {
  return text.size() >= 2 && text[text.size() - 2] == u'\r' && text.back() == u'\n';
}

}  // namespace

void ScanFirstLine(const std::uint8_t* body, std::size_t size, const ByteChars& chars, std::u16string& firstLine) {
  std::size_t position = 0;
  while (!EndsWithLineBreak(firstLine)) {
    ++position;
    if (position >= size) comframe::Raise(comframe::kSubscriptOutOfRange);
    firstLine += chars[body[position]];
  }
}

}  // namespace upload
