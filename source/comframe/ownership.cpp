#include "ownership.h"

#include "portable/error.h"
#include "raise.h"

namespace comframe {

Bstr::Bstr(std::u16string_view text) {
  if (text.empty()) return;
  text_ = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  if (!text_) portable::Raise(portable::kOutOfMemory);
}

Variant::Variant(std::u16string_view text) {
  VariantInit(&value_);
  Bstr owned(text);
  V_VT(&value_) = VT_BSTR;
  V_BSTR(&value_) = owned.Detach();
}

ArrayAccess::ArrayAccess(SAFEARRAY* array) : array_(array) {
  if (!array_) return;
  Check(SafeArrayAccessData(array_, &data_));
  locked_ = true;
}

}  // namespace comframe
