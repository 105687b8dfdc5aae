// The string accumulator that the body capture builds its request text with: append texts or the
// characters of bytes, take the whole text. The capture reserves the text's size and appends the
// body's bytes in one call.
#pragma once

#include <cstddef>

#include "QPZuvOdioadFile.h"
#include "comframe/object.h"
#include "text_buffer.h"

namespace qpupload {

class StringAccumulator final : public comframe::DualObject<StringAccumulator, IStringAccumulator> {
 public:
  static constexpr char16_t kErrorSource[] = u"QPZUVOdioadFile.StringAccumulator";

  STDMETHODIMP Append(BSTR text) override;
  STDMETHODIMP TakeText(BSTR* text) override;
  STDMETHODIMP Reserve(LONG characters) override;
  STDMETHODIMP AppendByteChars(SAFEARRAY* bytes, LONG first, LONG count) override;

 private:
  ~StringAccumulator() override = default;

  // Room for `count` more units at the end; answers where they go.
  OLECHAR* MakeRoom(std::size_t count);
  void Grow(std::size_t least);

  TextBuffer buffer_;
  std::size_t size_ = 0;
};

}  // namespace qpupload
