// IDispatch served from the embedded type information of a dual interface: names are looked up
// by the type library (without regard to letter case) and calls go through ITypeInfo::Invoke to
// the virtual table, with two repairs that Wine's Invoke needs and Windows accepts alike.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace comframe::dispatch {

HRESULT GetTypeInfoCount(UINT* count);
HRESULT GetTypeInfo(REFIID dual, UINT index, ITypeInfo** info);
HRESULT GetIDsOfNames(REFIID dual, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT Invoke(void* instance, REFIID dual, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* exception, UINT* argError);

}  // namespace comframe::dispatch
