// The base of the form library's objects: a dual object whose errors carry the library's source,
// and whose dispatch takes a call and a property read alike (JScript asks for form.Files as a
// property and calls form.Files("x") as a method; both are one member here).
#pragma once

#include "QPUploadForm.h"
#include <string_view>

#include "comframe/object.h"
#include "comframe/ownership.h"
#include "comframe/raise.h"

namespace qpform {

using comframe::ComPtr;

template <class Derived, class Dual, class... Others>
class FormObject : public comframe::DualObject<Derived, Dual, Others...> {
 public:
  static constexpr char16_t kErrorSource[] = u"QPUploadForm";

  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override {
    if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) flags |= DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    return comframe::DualObject<Derived, Dual, Others...>::Invoke(id, iid, locale, flags, params, result, exception, argError);
  }

 protected:
  // A property's value handed out.
  template <class Value>
  static HRESULT GetValue(Value* out, Value value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  // A text property handed out; a failed allocation is raised as the out-of-memory error.
  HRESULT GetText(BSTR* out, std::u16string_view text) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return comframe::Method(static_cast<Derived*>(this), [&] { *out = comframe::Bstr(text).Detach(); });
  }
};

}  // namespace qpform
