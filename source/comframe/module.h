// What a loaded library holds while it runs: its module handle, its type library, and the count of
// live objects and class-object locks that DllCanUnloadNow reads. Each library describes itself
// once (its type library and classes) by defining comframe::ThisLibrary().
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

namespace comframe {

struct ClassDescription {
  const CLSID& clsid;
  const wchar_t* name;    // the class key's description
  const wchar_t* progId;  // null for a class without one
  HRESULT (*create)(REFIID iid, void** out);
};

// An interface identifier of an earlier version that the class still answers to; registered like
// the interface that it stands for.
struct InterfaceAlias {
  const IID& iid;
  const IID& target;
  const wchar_t* name;
};

struct LibraryDescription {
  const GUID& libid;
  WORD major;
  WORD minor;
  std::vector<ClassDescription> classes;
  std::vector<InterfaceAlias> aliases;
};

const LibraryDescription& ThisLibrary();  // defined by each library

// True when `iid` is an earlier identifier of the interface `target`.
bool IsAliasOf(REFIID iid, REFIID target);

std::wstring ModulePath();

void ObjectCreated();
void ObjectDestroyed();
void LockModule();
void UnlockModule();
long LiveCount();

// The library's own type library, loaded from its own file once, never released.
ITypeLib* TypeLibrary();
ITypeInfo* TypeInfoOf(REFGUID guid);  // borrowed, lives as long as the type library

}  // namespace comframe
