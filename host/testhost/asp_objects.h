// The substitute ASP host: a scripting context handing out a Request (TotalBytes, BinaryRead,
// ServerVariables) and a Response, as IIS would to a component's OnStartPage. Every call the
// component makes is counted, and each object kind is tallied, so tests can check the component's
// use of the host and its reference counting. Members a test does not need answer E_NOTIMPL.
//
// A binary that links asphost_objects links the frame (comframe) and defines
// comframe::ThisLibrary() itself, as every library and test program does.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "asp_host.h"

namespace host {

using Microsoft::WRL::ComPtr;

struct HostSettings {
  std::vector<std::uint8_t> body;
  std::optional<LONG> totalBytes;                        // what TotalBytes reports; unset: the body's length
  std::map<std::wstring, std::wstring> serverVariables;  // looked up without regard to case
  std::optional<LONG> shortReadLimit;                    // BinaryRead gives at most this many bytes a call
  // Off: every BinaryRead reads from the start of the body, so a component may capture twice.
  // On: the body is consumed as IIS does; each read goes on where the last one stopped.
  bool consumeBody = false;
  // On: BinaryRead answers the bytes as one row of a two-dimensional array, which no host gives.
  bool twoDimensionalRead = false;

  // Set: the Response's IDispatch has the property CodePage (of IIS 5.1 on), giving this value.
  // Unset: it has no such property, as under IIS 5.0.
  std::optional<LONG> codePage;

  // A failing HRESULT makes the member return it, leaving an error object with kFailureSource
  // and FailureDescription(member); the objects support error objects for their interfaces.
  HRESULT totalBytesFailure = S_OK;
  HRESULT binaryReadFailure = S_OK;
  HRESULT serverVariablesFailure = S_OK;
  HRESULT itemFailure = S_OK;
  HRESULT codePageFailure = S_OK;  // reading CodePage, when the Response has it

  // get_Request / get_Response hand out a new object with only IUnknown and IDispatch.
  bool requestWithoutInterface = false;
  bool responseWithoutInterface = false;
};

struct CallCounts {
  long getRequest = 0;
  long getResponse = 0;
  long totalBytes = 0;
  long binaryRead = 0;
  long serverVariables = 0;
  long item = 0;
  long codePage = 0;  // reads of Response.CodePage
};

// One kind of host object: how many were made and destroyed, and the reference count of the
// latest one after its last AddRef or Release (0 once destroyed).
struct ObjectTally {
  long created = 0;
  long destroyed = 0;
  ULONG references = 0;
  long Live() const { return created - destroyed; }
};

// Shared by the objects of one context and the test; it outlives the objects, so it can be read
// after they are gone. The settings are read at each call: a change applies to the next one.
struct HostState {
  HostSettings settings;
  CallCounts calls;
  // The context keeps one reference to its Request and its Response, the Request one to its
  // ServerVariables collection; a component that has let go of one leaves `references` at 1.
  ObjectTally context, request, response, serverVariables;
  ObjectTally strangers;  // the objects without the Request / Response interface
  std::size_t readPosition = 0;  // where the next read starts when consumeBody is on
};

struct HostContext {
  ComPtr<IScriptingContext> context;
  std::shared_ptr<HostState> state;
};

HostContext MakeContext(HostSettings settings = {});

extern const wchar_t kFailureSource[];                   // L"QPTestHost"
std::wstring FailureDescription(const wchar_t* member);  // L"TotalBytes" -> L"TotalBytes failed on purpose"

// Host objects alive in this process, of every context: 0 when nothing leaked.
long LiveHostObjects();

}  // namespace host
