#include "module.h"

#include <atomic>
#include <mutex>

#include "raise.h"

namespace comframe {

namespace {

HMODULE module_handle = nullptr;
std::atomic<long> live_count{0};

}  // namespace

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(module_handle, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool IsAliasOf(REFIID iid, REFIID target) {
  for (const InterfaceAlias& alias : ThisLibrary().aliases)
    if (IsEqualIID(alias.iid, iid) && IsEqualIID(alias.target, target)) return true;
  return false;
}

void ObjectCreated() { ++live_count; }
void ObjectDestroyed() { --live_count; }
void LockModule() { ++live_count; }
void UnlockModule() { --live_count; }
long LiveCount() { return live_count.load(); }

ITypeLib* TypeLibrary() {
  static ITypeLib* library = [] {
    ITypeLib* loaded = nullptr;
    Check(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &loaded));
    return loaded;
  }();
  return library;
}

ITypeInfo* TypeInfoOf(REFGUID guid) {
  // One lookup per interface: the type library hands out the same type information each time.
  static std::mutex lock;
  static std::vector<std::pair<GUID, ITypeInfo*>> known;
  std::lock_guard<std::mutex> hold(lock);
  for (auto& [id, info] : known)
    if (IsEqualGUID(id, guid)) return info;
  ITypeInfo* info = nullptr;
  Check(TypeLibrary()->GetTypeInfoOfGuid(guid, &info));
  known.emplace_back(guid, info);
  return info;
}

}  // namespace comframe

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    comframe::module_handle = instance;
    DisableThreadLibraryCalls(instance);
    // Once loaded, the library stays for the life of the process. The compiler's runtime takes a
    // thread-local slot at every load and never gives it back, so a host that frees and reloads
    // the library (as COM does when apartments end) would run out of slots and abort after about
    // a thousand rounds; the type library and the tables built at first use would pile up too.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&DllMain), &pinned);
  }
  return TRUE;
}
