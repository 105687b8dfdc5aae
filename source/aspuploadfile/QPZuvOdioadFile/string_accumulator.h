// The string accumulator that the body capture builds its request text with: append a text,
// take the whole text. Appends are cheap: the capture appends once per body byte.
#pragma once

#include <cstddef>

#include "QPZuvOdioadFile.h"
#include "comframe/object.h"

namespace qpupload {

class StringAccumulator final : public comframe::DualObject<StringAccumulator, IStringAccumulator> {
 public:
  static constexpr char16_t kErrorSource[] = u"QPZUVOdioadFile.StringAccumulator";

  STDMETHODIMP Append(BSTR text) override;
  STDMETHODIMP TakeText(BSTR* text) override;
  STDMETHODIMP Reserve(LONG characters) override;

 private:
  ~StringAccumulator() override;

  [[gnu::noinline]] HRESULT AppendAnyText(BSTR text);
  void AppendUnits(const OLECHAR* units, std::size_t count);
  void Grow(std::size_t least);

  // The text lives in a BSTR of `capacity_` units from the start, so that a full one is handed
  // over as it is: the capture reserves exactly the size of its text.
  BSTR buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qpupload
