#include "convert.h"

#include <cstring>

#include "ownership.h"
#include "portable/error.h"
#include "raise.h"

namespace comframe {

namespace {

Variant Converted(const VARIANT& value, VARTYPE type) {
  const VARIANT& source = Dereferenced(value);
  if (V_VT(&source) == VT_NULL) portable::Raise(portable::kInvalidUseOfNull);
  if (V_VT(&source) & VT_ARRAY) portable::Raise(portable::kTypeMismatch);
  Variant converted;
  HRESULT hr = VariantChangeTypeEx(converted.Get(), const_cast<VARIANT*>(&source), LOCALE_USER_DEFAULT,
                                   VARIANT_ALPHABOOL, type);
  if (hr == E_OUTOFMEMORY) portable::Raise(portable::kOutOfMemory);
  if (hr == DISP_E_OVERFLOW) portable::Raise(portable::kOverflow);
  if (FAILED(hr)) portable::Raise(portable::kTypeMismatch);
  return converted;
}

std::size_t ValueSize(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    default: return 0;
  }
}

// Into a typed variable that a Variant refers to.
void AssignThrough(VARIANT* reference, std::u16string_view text) {
  VARTYPE type = V_VT(reference) & ~VT_BYREF;
  if (type == VT_BSTR) {
    Bstr copy(text);
    SysFreeString(*V_BSTRREF(reference));
    *V_BSTRREF(reference) = copy.Detach();
    return;
  }
  std::size_t size = ValueSize(type);
  if (size == 0 && type != VT_DECIMAL) portable::Raise(portable::kTypeMismatch);
  Variant source(text);
  Variant converted = Converted(*source.Get(), type);
  if (type == VT_DECIMAL) *V_DECIMALREF(reference) = V_DECIMAL(converted.Get());
  else std::memcpy(V_BYREF(reference), &V_UI1(converted.Get()), size);
}

}  // namespace

void AssignText(VARIANT* holder, std::u16string_view text) {
  VARIANT* target = holder;
  while (V_VT(target) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(target)) target = V_VARIANTREF(target);
  if ((V_VT(target) & VT_BYREF) && V_BYREF(target)) return AssignThrough(target, text);
  // Built before the target is cleared, since the text may point into the target's own string.
  Variant value(text);
  VariantClear(target);
  *target = value.Detach();
}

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

// Empty gives empty text, while Null goes on to Converted and raises kInvalidUseOfNull.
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

std::string_view BytesOf(const VARIANT& value) {
  const VARIANT& bytes = Dereferenced(value);
  if (V_VT(&bytes) == VT_EMPTY) return {};
  if (V_VT(&bytes) != (VT_ARRAY | VT_UI1)) portable::Raise(portable::kTypeMismatch);
  SAFEARRAY* array = V_ARRAY(&bytes);
  if (!array) return {};
  if (SafeArrayGetDim(array) != 1) portable::Raise(portable::kTypeMismatch);
  return {static_cast<const char*>(array->pvData), array->rgsabound[0].cElements};
}

}  // namespace comframe
