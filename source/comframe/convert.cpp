#include "convert.h"

#include "error.h"
#include "ownership.h"
#include "raise.h"

namespace comframe {

namespace {

Variant Converted(const VARIANT& value, VARTYPE type) {
  const VARIANT& source = Dereferenced(value);
  if (V_VT(&source) == VT_NULL) Raise(kInvalidUseOfNull);
  if (V_VT(&source) & VT_ARRAY) Raise(kTypeMismatch);
  Variant converted;
  HRESULT hr = VariantChangeTypeEx(converted.Get(), const_cast<VARIANT*>(&source), LOCALE_USER_DEFAULT,
                                   VARIANT_ALPHABOOL, type);
  if (hr == E_OUTOFMEMORY) Raise(kOutOfMemory);
  if (hr == DISP_E_OVERFLOW) Raise(kOverflow);
  if (FAILED(hr)) Raise(kTypeMismatch);
  return converted;
}

}  // namespace

const VARIANT& Dereferenced(const VARIANT& value) {
  const VARIANT* current = &value;
  while (V_VT(current) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(current)) current = V_VARIANTREF(current);
  return *current;
}

bool IsMissing(const VARIANT* value) {
  if (!value) return true;
  const VARIANT& actual = Dereferenced(*value);
  return V_VT(&actual) == VT_ERROR && V_ERROR(&actual) == DISP_E_PARAMNOTFOUND;
}

std::u16string TextOf(const VARIANT& value) {
  const VARIANT& source = Dereferenced(value);
  if (V_VT(&source) == VT_BSTR) return std::u16string(View(V_BSTR(&source)));
  if (V_VT(&source) == (VT_BYREF | VT_BSTR)) return std::u16string(View(*V_BSTRREF(&source)));
  if (V_VT(&source) == VT_EMPTY) return {};
  Variant text = Converted(source, VT_BSTR);
  return std::u16string(View(V_BSTR(text.Get())));
}

bool BooleanOf(const VARIANT& value) {
  Variant truth = Converted(value, VT_BOOL);
  return V_BOOL(truth.Get()) != VARIANT_FALSE;
}

}  // namespace comframe
