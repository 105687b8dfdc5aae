// Self-registration: the type library (with its dual interfaces), the earlier interface
// identifiers, each class with its in-process server and ProgID.
#pragma once

#include <windows.h>

namespace comframe {

HRESULT RegisterLibrary();
HRESULT UnregisterLibrary();

}  // namespace comframe
