// The four exports of an in-process server, the same for every library of the frame.
#include <windows.h>

#include "module.h"
#include "object.h"
#include "registry.h"

namespace comframe {

namespace {

// One class object per class: lives as long as the library, counts only its locks.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(HRESULT (*create)(REFIID, void**)) : create_(create) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return NoThrow([&] { return create_(iid, out); });
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? LockModule() : UnlockModule();
    return S_OK;
  }

 private:
  HRESULT (*create_)(REFIID, void**);
};

}  // namespace

}  // namespace comframe

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return comframe::NoThrow([&] {
    // Class objects are made once, in the order of the library's description, and never freed.
    static std::vector<comframe::ClassFactory>* factories = [] {
      auto* made = new std::vector<comframe::ClassFactory>();
      for (const auto& entry : comframe::ThisLibrary().classes) made->emplace_back(entry.create);
      return made;
    }();
    const auto& classes = comframe::ThisLibrary().classes;
    for (size_t index = 0; index < classes.size(); ++index)
      if (IsEqualCLSID(classes[index].clsid, clsid)) return (*factories)[index].QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
  });
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return comframe::LiveCount() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT WINAPI DllRegisterServer() { return comframe::RegisterLibrary(); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return comframe::UnregisterLibrary(); }
