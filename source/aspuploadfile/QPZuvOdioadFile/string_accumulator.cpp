#include "string_accumulator.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "comframe/raise.h"

namespace qpupload {

namespace {

// A BSTR's length in units, from the byte count that stands before its first unit.
std::size_t UnitsOf(BSTR text) { return text ? reinterpret_cast<const UINT*>(text)[-1] / sizeof(OLECHAR) : 0; }

BSTR NewBuffer(std::size_t units) {
  BSTR buffer = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!buffer) comframe::Raise(comframe::kOutOfMemory);
  return buffer;
}

}  // namespace

StringAccumulator::~StringAccumulator() { SysFreeString(buffer_); }

// One unit into reserved room, the capture's case, costs no call and no reference count: nothing
// in it can release the object. Everything else goes the long way, kept out of line so that this
// stays a leaf without a frame.
STDMETHODIMP StringAccumulator::Append(BSTR text) {
  if (UnitsOf(text) == 1 && size_ < capacity_) {
    buffer_[size_++] = text[0];
    return S_OK;
  }
  return AppendAnyText(text);
}

HRESULT StringAccumulator::AppendAnyText(BSTR text) {
  return comframe::Method(this, [&] { AppendUnits(text, UnitsOf(text)); });
}

STDMETHODIMP StringAccumulator::TakeText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return comframe::Method(this, [&] {
    if (size_ == 0) return;
    // Short of its room, the BSTR would report the wrong length: hand over an exact copy.
    if (size_ < capacity_) {
      BSTR exact = SysAllocStringLen(buffer_, static_cast<UINT>(size_));
      if (!exact) comframe::Raise(comframe::kOutOfMemory);
      SysFreeString(std::exchange(buffer_, exact));
    }
    *text = std::exchange(buffer_, nullptr);
    size_ = capacity_ = 0;
  });
}

STDMETHODIMP StringAccumulator::Reserve(LONG characters) {
  return comframe::Method(this, [&] {
    if (characters > 0 && static_cast<std::size_t>(characters) > capacity_) Grow(static_cast<std::size_t>(characters));
  });
}

void StringAccumulator::AppendUnits(const OLECHAR* units, std::size_t count) {
  if (count == 0) return;
  if (capacity_ - size_ < count) Grow(std::max(size_ + count, capacity_ * 2));
  std::memcpy(buffer_ + size_, units, count * sizeof(OLECHAR));
  size_ += count;
}

void StringAccumulator::Grow(std::size_t least) {
  BSTR larger = NewBuffer(least);
  if (size_) std::memcpy(larger, buffer_, size_ * sizeof(OLECHAR));
  SysFreeString(std::exchange(buffer_, larger));
  capacity_ = least;
}

}  // namespace qpupload
