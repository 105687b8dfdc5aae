// QPBench.TrivialObject: the least an in-process COM object can be (IUnknown, nothing else), so
// that the benchmark can time what any component pays to be created through its ProgID and let go.
#include <windows.h>
#include <olectl.h>

#include <atomic>
#include <new>
#include <string>

namespace {

// {5B7D3E1A-6C2F-4E8B-9A41-2D0C7F3B8E51}
const CLSID kClass = {0x5b7d3e1a, 0x6c2f, 0x4e8b, {0x9a, 0x41, 0x2d, 0x0c, 0x7f, 0x3b, 0x8e, 0x51}};
const wchar_t kProgId[] = L"QPBench.TrivialObject";

// Set when the DLL is attached; DllRegisterServer needs it to ask for the path of this DLL and not
// of the host process.
HMODULE module = nullptr;
// Live objects plus outstanding LockServer locks. DllCanUnloadNow answers from this sum, so each
// increment needs its matching decrement.
std::atomic<long> alive{0};

class TrivialObject final : public IUnknown {
 public:
  TrivialObject() { ++alive; }
  ~TrivialObject() { --alive; }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object, and references_ with it, is gone after the
    // delete.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one, the creator's own reference, which CreateInstance gives back.
  std::atomic<ULONG> references_{1};
};

// The one instance has static storage, so its reference counts are constants and nothing ever
// deletes it. References to it do not enter `alive`; a client keeps the DLL loaded through
// LockServer.
class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // static
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    TrivialObject* object = new (std::nothrow) TrivialObject;
    if (!object) return E_OUTOFMEMORY;
    // On success the count goes 1, 2, then 1 after the Release, leaving the caller the sole owner.
    // For an unsupported interface it goes from 1 to 0, so that same Release destroys the object
    // and `alive` drops back.
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++alive : --alive;
    return S_OK;
  }
};

Factory factory;

std::wstring ClassText() {
  wchar_t text[40] = {};
  // The braced text takes 38 characters and a terminator, so 40 is enough.
  StringFromGUID2(kClass, text, 40);
  return text;
}

// A null `name` writes the key's default value. The byte size includes the terminator: "Apartment"
// is (9 + 1) * 2 = 20 bytes.
bool SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kClass) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow() { return alive == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  const std::wstring key = L"CLSID\\" + ClassText();
  const bool done = SetValue(key, nullptr, kProgId) && SetValue(key + L"\\InprocServer32", nullptr, path) &&
                    SetValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
                    SetValue(key + L"\\ProgID", nullptr, kProgId) &&
                    SetValue(std::wstring(kProgId) + L"\\CLSID", nullptr, ClassText());
  return done ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  // The results are not looked at, so keys that are already gone still give S_OK.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + ClassText()).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
  return S_OK;
}
