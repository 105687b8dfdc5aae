// The two forms of the transaction server's object-control interface, which share member names
// with different results and so are each implemented by a base of their own.
#pragma once

#include "transaction_server.h"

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
