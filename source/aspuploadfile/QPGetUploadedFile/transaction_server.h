// The transaction server as the store sees it: its interfaces (from the toolchain's comsvcs.h, and
// IMTxAS, which it lacks, from our IDL), and the two forms of its object-control interface, which share
// member names with different results and so are each implemented by a base of their own.
#pragma once

#include <windows.h>
#include <comsvcs.h>
#undef GetObjectContext  // comsvcs.h's shorthand would rename IMTxAS's member

#include "QPGetUploadedFile.h"

// comsvcs.h declares both object-control interfaces but not their identifiers for __uuidof.
__CRT_UUID_DECL(ObjectControl, 0x7DC41850, 0x0C31, 0x11D0, 0x8B, 0x79, 0x00, 0xAA, 0x00, 0xB8, 0xA7, 0x90)
__CRT_UUID_DECL(IObjectControl, 0x51372AEC, 0xCAE7, 0x11CF, 0xBE, 0x81, 0x00, 0xAA, 0x00, 0xA2, 0xFA, 0x25)

extern "C" const CLSID CLSID_AppServer;

namespace qpstore {

// Members that a class answers both forms with.
//   HRESULT ObjectControl_Activate();  HRESULT ObjectControl_Deactivate();
//   VARIANT_BOOL ObjectControl_CanBePooled();

// The automation form, from the transaction server's type library.
template <class Derived>
class ObjectControlMembers : public ObjectControl {
 public:
  using Interface = ObjectControl;

  STDMETHODIMP Activate() final { return Self()->ObjectControl_Activate(); }
  STDMETHODIMP Deactivate() final { return Self()->ObjectControl_Deactivate(); }
  STDMETHODIMP CanBePooled(VARIANT_BOOL* result) final {
    VARIANT_BOOL poolable = Self()->ObjectControl_CanBePooled();
    if (result) *result = poolable;
    return S_OK;
  }

 private:
  Derived* Self() { return static_cast<Derived*>(this); }
};

// The C++ form that current transaction servers ask for.
template <class Derived>
class IObjectControlMembers : public IObjectControl {
 public:
  using Interface = IObjectControl;

  STDMETHODIMP Activate() final { return Self()->ObjectControl_Activate(); }
  STDMETHODIMP_(void) Deactivate() final { Self()->ObjectControl_Deactivate(); }
  STDMETHODIMP_(BOOL) CanBePooled() final { return Self()->ObjectControl_CanBePooled() != VARIANT_FALSE; }

 private:
  Derived* Self() { return static_cast<Derived*>(this); }
};

}  // namespace qpstore
