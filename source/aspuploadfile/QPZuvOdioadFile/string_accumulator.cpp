#include "string_accumulator.h"

#include "comframe/ownership.h"
#include "comframe/raise.h"

namespace qpupload {

STDMETHODIMP StringAccumulator::Append(BSTR text) {
  return comframe::Method(this, [&] { text_.append(comframe::View(text)); });
}

STDMETHODIMP StringAccumulator::get_Text(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return comframe::Method(this, [&] { *text = comframe::Bstr(text_).Detach(); });
}

STDMETHODIMP StringAccumulator::Reserve(LONG characters) {
  return comframe::Method(this, [&] {
    if (characters > 0) text_.reserve(static_cast<std::size_t>(characters));
  });
}

}  // namespace qpupload
