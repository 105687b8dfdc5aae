#include "registry.h"

#include <olectl.h>

#include <string>
#include <vector>

#include "module.h"
#include "ownership.h"
#include "raise.h"

namespace comframe {

namespace {

constexpr wchar_t kTypeLibraryMarshaler[] = L"{00020424-0000-0000-C000-000000000046}";
// On a 64-bit Windows the 32- and 64-bit builds of a library have a view of CLSID and Interface
// each, but share the ProgID and the type library's key (one subkey per system kind).
#ifdef _WIN64
constexpr SYSKIND kThisSystem = SYS_WIN64;
constexpr wchar_t kThisSystemName[] = L"win64";
constexpr wchar_t kOtherSystem[] = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr SYSKIND kThisSystem = SYS_WIN32;
constexpr wchar_t kThisSystemName[] = L"win32";
constexpr wchar_t kOtherSystem[] = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;  // ignored on a 32-bit Windows: the one view
#endif

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

void CheckRegistry(LSTATUS status) {
  if (status != ERROR_SUCCESS) Check(HRESULT_FROM_WIN32(status));
}

void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  UniqueKey handle;
  CheckRegistry(
      RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, handle.Put(), nullptr));
  CheckRegistry(RegSetValueExW(handle.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

void DeleteKey(const std::wstring& key) {
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (status != ERROR_FILE_NOT_FOUND) CheckRegistry(status);
}

bool KeyExists(const std::wstring& key, REGSAM view = 0) {
  UniqueKey handle;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, handle.Put()) == ERROR_SUCCESS;
}

bool NamesTypeLibrary(const std::wstring& interfaceKey, REFGUID libid) {
  wchar_t value[64] = {};
  DWORD size = sizeof(value);
  LSTATUS status = RegGetValueW(HKEY_CLASSES_ROOT, (interfaceKey + L"\\TypeLib").c_str(), nullptr, RRF_RT_REG_SZ,
                                nullptr, value, &size);
  return status == ERROR_SUCCESS && _wcsicmp(value, GuidText(libid).c_str()) == 0;
}

std::wstring VersionText(const LibraryDescription& library) {
  return std::to_wstring(library.major) + L"." + std::to_wstring(library.minor);
}

void RegisterAlias(const LibraryDescription& library, const InterfaceAlias& alias) {
  std::wstring key = L"Interface\\" + GuidText(alias.iid);
  SetValue(key, nullptr, alias.name);
  SetValue(key + L"\\ProxyStubClsid", nullptr, kTypeLibraryMarshaler);
  SetValue(key + L"\\ProxyStubClsid32", nullptr, kTypeLibraryMarshaler);
  SetValue(key + L"\\TypeLib", nullptr, GuidText(library.libid));
  SetValue(key + L"\\TypeLib", L"Version", VersionText(library));
}

void RegisterClass(const LibraryDescription& library, const ClassDescription& entry, const std::wstring& path) {
  std::wstring key = L"CLSID\\" + GuidText(entry.clsid);
  SetValue(key, nullptr, entry.name);
  SetValue(key + L"\\InprocServer32", nullptr, path);
  SetValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  SetValue(key + L"\\TypeLib", nullptr, GuidText(library.libid));
  SetValue(key + L"\\Version", nullptr, VersionText(library));
  if (!entry.progId) return;
  SetValue(key + L"\\ProgID", nullptr, entry.progId);
  SetValue(entry.progId, nullptr, entry.name);
  SetValue(std::wstring(entry.progId) + L"\\CLSID", nullptr, GuidText(entry.clsid));
}

// The interfaces that registering the type library entered: those of its automation interfaces
// whose key still names this type library. Another library's interface that ours merely
// describes, such as the transaction server's, is left alone.
std::vector<GUID> InterfacesOfTypeLibrary(const LibraryDescription& library) {
  std::vector<GUID> found;
  ITypeLib* types = TypeLibrary();
  for (UINT index = 0, count = types->GetTypeInfoCount(); index < count; ++index) {
    ComPtr<ITypeInfo> info;
    TYPEATTR* attributes = nullptr;
    if (FAILED(types->GetTypeInfo(index, info.GetAddressOf())) || FAILED(info->GetTypeAttr(&attributes))) continue;
    bool automation = attributes->typekind == TKIND_DISPATCH ||
                      (attributes->typekind == TKIND_INTERFACE && (attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION));
    GUID iid = attributes->guid;
    info->ReleaseTypeAttr(attributes);
    if (automation && NamesTypeLibrary(L"Interface\\" + GuidText(iid), library.libid)) found.push_back(iid);
  }
  return found;
}

template <class Body>
HRESULT Guarded(Body&& body) {
  try {
    body();
    return S_OK;
  } catch (...) {
    const portable::Error error = portable::CaughtError();
    if (error.number == portable::kOutOfMemory) return E_OUTOFMEMORY;
    return FAILED(error.number) ? error.number : SELFREG_E_CLASS;
  }
}

}  // namespace

HRESULT RegisterLibrary() {
  return Guarded([] {
    const LibraryDescription& library = ThisLibrary();
    std::wstring path = ModulePath();
    Check(RegisterTypeLib(TypeLibrary(), path.data(), nullptr));
    for (const InterfaceAlias& alias : library.aliases) RegisterAlias(library, alias);
    for (const ClassDescription& entry : library.classes) RegisterClass(library, entry, path);
  });
}

HRESULT UnregisterLibrary() {
  return Guarded([] {
    const LibraryDescription& library = ThisLibrary();
    for (const ClassDescription& entry : library.classes) {
      std::wstring key = L"CLSID\\" + GuidText(entry.clsid);
      DeleteKey(key);
      // The other build of this library still serves the class through the shared ProgID.
      if (entry.progId && !KeyExists(key + L"\\InprocServer32", kOtherView)) DeleteKey(entry.progId);
    }
    for (const InterfaceAlias& alias : library.aliases) DeleteKey(L"Interface\\" + GuidText(alias.iid));
    for (const GUID& iid : InterfacesOfTypeLibrary(library)) DeleteKey(L"Interface\\" + GuidText(iid));
    std::wstring typelib = L"TypeLib\\" + GuidText(library.libid);
    std::wstring systemKeys = typelib + L"\\" + VersionText(library) + L"\\0\\";
    // Unregistering twice succeeds: Wine's UnRegisterTypeLib fails with E_INVALIDARG on a type
    // library that is not registered, so it is only asked when there is something to remove.
    if (KeyExists(systemKeys + kThisSystemName)) {
      HRESULT hr = UnRegisterTypeLib(library.libid, library.major, library.minor, 0, kThisSystem);
      if (FAILED(hr) && hr != TYPE_E_REGISTRYACCESS && hr != TYPE_E_LIBNOTREGISTERED) Check(hr);
    }
    if (!KeyExists(systemKeys + kOtherSystem)) DeleteKey(typelib);
  });
}

}  // namespace comframe
