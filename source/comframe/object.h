// One base for every COM object of the libraries. A class names its interfaces once:
//   class UploadFile : public comframe::DualObject<UploadFile, _UploadFile> { ... };
// and gets QueryInterface, AddRef and Release, the live-object count, IDispatch served from the
// embedded type information of its dual interface, and ISupportErrorInfo.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>

#include "dispatch.h"
#include "module.h"
#include "raise.h"

namespace comframe {

// The interface that a base of an object stands for: the base itself, or, for a base that adapts
// an interface whose members clash with another's, the interface that it names as `Interface`.
template <class Base, class = void>
struct InterfaceOf {
  using type = Base;
};
template <class Base>
struct InterfaceOf<Base, std::void_t<typename Base::Interface>> {
  using type = typename Base::Interface;
};
template <class Base>
const IID& IdOf() {
  return __uuidof(typename InterfaceOf<Base>::type);
}

template <class Derived, class... Interfaces>
class Object : public Interfaces... {
 public:
  Object() { ObjectCreated(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = Find(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --references_;
    if (left == 0) Destroy();
    return left;
  }

  // Makes an object, runs its creation defaults and hands out the requested interface; a failed
  // request leaves no object behind.
  static HRESULT Create(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* object = new (std::nothrow) Derived();
    if (!object) return E_OUTOFMEMORY;
    HRESULT hr = object->Initialize();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    if (FAILED(hr)) {
      object->Release();
      return hr;
    }
    // The reference handed out keeps the object: dropping the creation's own cannot delete it (and
    // a Release here would make GCC warn of a use after free in every caller that inlines this).
    --object->references_;
    return S_OK;
  }

 protected:
  virtual ~Object() { ObjectDestroyed(); }

  // Creation defaults; a class with any declares its own, public.
  HRESULT Initialize() { return S_OK; }

  // An earlier identifier of one of the class's interfaces answers with that interface.
  void* FindExtra(REFIID iid) {
    void* found = nullptr;
    ((found || !IsAliasOf(iid, IdOf<Interfaces>()) ? void() : void(found = static_cast<Interfaces*>(this))), ...);
    return found;
  }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  void* Find(REFIID iid) {
    if (IsEqualIID(iid, IID_IUnknown)) return static_cast<First*>(this);
    if constexpr (std::is_base_of_v<IDispatch, First>)
      if (IsEqualIID(iid, IID_IDispatch)) return static_cast<First*>(this);
    void* found = nullptr;
    ((found || !IsEqualIID(iid, IdOf<Interfaces>()) ? void() : void(found = static_cast<Interfaces*>(this))), ...);
    return found ? found : FindExtra(iid);
  }

  // Through the virtual destructor, which each class keeps private. Out of line: inlined into
  // Create, it makes GCC take the new object for freed although QueryInterface added a reference.
  [[gnu::noinline]] void Destroy() { delete this; }

  std::atomic<ULONG> references_{1};
};

// An object whose first interface is dual: dispatch comes from that interface's type information.
template <class Derived, class Dual, class... Others>
class DualObject : public Object<Derived, Dual, ISupportErrorInfo, Others...> {
 public:
  static const IID& ErrorInterface() { return __uuidof(Dual); }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override { return dispatch::GetTypeInfoCount(count); }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    return dispatch::GetTypeInfo(__uuidof(Dual), index, info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return dispatch::GetIDsOfNames(__uuidof(Dual), names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override {
    KeepAlive<Derived> keep(static_cast<Derived*>(this));
    return dispatch::Invoke(static_cast<Dual*>(this), __uuidof(Dual), id, flags, params, result, exception,
                            argError);
  }
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(Dual)) || IsAliasOf(iid, __uuidof(Dual)) ? S_OK : S_FALSE;
  }
};

}  // namespace comframe
