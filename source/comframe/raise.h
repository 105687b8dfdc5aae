// How an error leaves a method: as a failing HRESULT with an error object for the calling thread,
// and how a failing HRESULT from another object becomes an error of ours.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string_view>

#include "portable/error.h"

namespace comframe {

// 0x800A0000 + N for 1..65535; a failing HRESULT passes unchanged.
HRESULT HResultOf(std::int32_t number);

// The inverse: 0x800A0000 + N gives N, any other HRESULT stands as it is.
std::int32_t NumberOf(HRESULT hr);

// Sets the thread's error object (with the called interface's identifier) and returns the HRESULT.
HRESULT Report(const portable::Error& error, REFIID iid, std::u16string_view defaultSource);

// The error that a failing HRESULT from `object` (called through `iid`) stands for, with the error
// object that it left when it supports error objects for that interface.
portable::Error ErrorFrom(HRESULT hr, IUnknown* object, REFIID iid);

// Throws ErrorFrom(hr, ...) for a failing HRESULT.
void Check(HRESULT hr, IUnknown* object, REFIID iid);
void Check(HRESULT hr);  // a system service without an error object of its own

// Throws the error of the thread's last system error (E_FAIL where the system left none).
[[noreturn]] void RaiseLastError();

// The HRESULT of the exception being handled, for an entry point that sets no error object: an
// Error's own, E_OUTOFMEMORY for a failed allocation, E_UNEXPECTED for anything else. Call it only
// inside a catch block.
HRESULT CaughtHResult();

// Runs the body of an entry point that is no method of ours (class object, dispatch): no exception
// crosses into the caller, which may be another compiler's code.
template <class Body>
HRESULT NoThrow(Body&& body) {
  try {
    return body();
  } catch (...) {
    return CaughtHResult();
  }
}

// Holds a reference to an object for the length of a call, on every way out.
template <class T>
class KeepAlive {
 public:
  explicit KeepAlive(T* object) : object_(object) { object_->AddRef(); }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;
  ~KeepAlive() { object_->Release(); }

 private:
  T* object_;
};

// Runs the body of a public method: keeps the object alive, turns an escaping error into the
// HRESULT and the error object. `Self` names its error source and its dual interface.
template <class Self, class Body>
HRESULT Method(Self* self, Body&& body) {
  KeepAlive<Self> keep(self);
  try {
    body();
    return S_OK;
  } catch (...) {
    return Report(portable::CaughtError(), Self::ErrorInterface(), Self::kErrorSource);
  }
}

}  // namespace comframe
