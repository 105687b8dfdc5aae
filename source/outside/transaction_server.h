// The transaction server's interfaces: those of the toolchain's comsvcs.h, and those it lacks, from
// our IDL, with the identifiers that __uuidof needs.
#pragma once

#include <windows.h>

// First, so that its ObjectControl, which carries the identifier, is the one declared.
#include "transaction_interfaces.h"

#include <comsvcs.h>
#undef GetObjectContext  // comsvcs.h's shorthand would rename IMTxAS's member

// comsvcs.h declares the object context and the C++ object-control interface without identifiers.
__CRT_UUID_DECL(ObjectContext, 0x74C08646, 0xCEDB, 0x11CF, 0x8B, 0x49, 0x00, 0xAA, 0x00, 0xB8, 0xA7, 0x90)
__CRT_UUID_DECL(IObjectControl, 0x51372AEC, 0xCAE7, 0x11CF, 0xBE, 0x81, 0x00, 0xAA, 0x00, 0xA2, 0xFA, 0x25)

extern "C" const CLSID CLSID_AppServer;
