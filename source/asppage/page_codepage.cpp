/*
 * Reads CodePage off the page's response object through late-bound IDispatch calls, and settles
 * for the system's ANSI code page when any step of that fails or the number is not a valid code
 * page.
 */
#include "page_codepage.h"

#include <oaidl.h>

#include "comframe/ownership.h"

namespace asppage {

namespace {

bool ReadCodePage(IUnknown* response, UINT& codePage) {
  comframe::ComPtr<IDispatch> dispatch;
  if (!response || FAILED(response->QueryInterface(IID_PPV_ARGS(dispatch.GetAddressOf())))) return false;
  OLECHAR name[] = L"CodePage";
  LPOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  comframe::Variant value;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // The property may arrive as another variant type, so it is converted to a 32-bit integer in
  // place. Zero (CP_ACP) and negative numbers count as a failed read.
  bool read = SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) &&
              SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.Get(),
                                         nullptr, nullptr)) &&
              SUCCEEDED(VariantChangeType(value.Get(), value.Get(), 0, VT_I4)) && V_I4(value.Get()) > 0;
  if (read) codePage = static_cast<UINT>(V_I4(value.Get()));
  return read;
}

}  // namespace

UINT PageCodePage(IUnknown* response) {
  UINT codePage = 0;
  if (ReadCodePage(response, codePage) && IsValidCodePage(codePage)) return codePage;
  // A failed read may have left an error object for the thread; it belongs to nobody here.
  SetErrorInfo(0, nullptr);
  return GetACP();
}

}  // namespace asppage
