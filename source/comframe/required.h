// Another object's interface that a method cannot do without: none given is the object-required
// error, an object without it the type-mismatch error.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "ownership.h"
#include "raise.h"

namespace comframe {

template <class Interface>
ComPtr<Interface> Required(IUnknown* given) {
  if (!given) portable::Raise(portable::kObjectRequired);
  ComPtr<Interface> wanted;
  if (FAILED(given->QueryInterface(IID_PPV_ARGS(wanted.GetAddressOf()))))
    portable::Raise(portable::kTypeMismatch);
  return wanted;
}

}  // namespace comframe
