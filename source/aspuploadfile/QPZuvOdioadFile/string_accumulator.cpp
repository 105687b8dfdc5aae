#include "string_accumulator.h"

#include <algorithm>
#include <cstring>

#include "comframe/codepage.h"
#include "comframe/raise.h"
#include "core/body_chars.h"

namespace qpupload {

STDMETHODIMP StringAccumulator::Append(BSTR text) {
  return comframe::Method(this, [&] {
    const std::size_t count = text ? SysStringLen(text) : 0;
    if (count) std::memcpy(MakeRoom(count), text, count * sizeof(OLECHAR));
  });
}

STDMETHODIMP StringAccumulator::AppendByteChars(SAFEARRAY* bytes, LONG first, LONG count) {
  return comframe::Method(this, [&] {
    if (count <= 0) return;
    if (!bytes || SafeArrayGetDim(bytes) != 1 || SafeArrayGetElemsize(bytes) != 1) portable::Raise(portable::kTypeMismatch);
    const std::size_t elements = bytes->rgsabound[0].cElements;
    if (first < 0 || static_cast<std::size_t>(first) > elements || static_cast<std::size_t>(count) > elements - first)
      portable::Raise(portable::kSubscriptOutOfRange);
    const auto* data = static_cast<const std::uint8_t*>(bytes->pvData) + first;
    upload::WidenBytes(data, static_cast<std::size_t>(count), comframe::AnsiByteChars().Chars(),
                       reinterpret_cast<char16_t*>(MakeRoom(static_cast<std::size_t>(count))));
  });
}

STDMETHODIMP StringAccumulator::TakeText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return comframe::Method(this, [&] {
    // An empty text is returned as a null BSTR, with success.
    if (size_ == 0) return;
    buffer_.SetLength(size_);
    *text = buffer_.HandOver();
    size_ = 0;
  });
}

STDMETHODIMP StringAccumulator::Reserve(LONG characters) {
  return comframe::Method(this, [&] {
    if (characters > 0 && static_cast<std::size_t>(characters) > buffer_.Room()) Grow(static_cast<std::size_t>(characters));
  });
}

OLECHAR* StringAccumulator::MakeRoom(std::size_t count) {
  // At least doubles: with room 100, 90 used and 20 wanted, it grows to 200, not 110.
  if (buffer_.Room() - size_ < count) Grow(std::max(size_ + count, buffer_.Room() * 2));
  OLECHAR* end = buffer_.Data() + size_;
  size_ += count;
  return end;
}

void StringAccumulator::Grow(std::size_t least) {
  // The old buffer is replaced last, so a failed allocation loses no text.
  TextBuffer larger = TextBuffer::WithRoom(least);
  if (size_) std::memcpy(larger.Data(), buffer_.Data(), size_ * sizeof(OLECHAR));
  buffer_ = std::move(larger);
}

}  // namespace qpupload
