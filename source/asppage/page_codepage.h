// The code page of the page being served: ASP decodes a page's form and query string with
// Response.CodePage, and the components give back names and field values the same way
// (comframe::DecodeBytes and EncodeText).
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace asppage {

// The page's Response.CodePage, read by name through IDispatch (the toolchain's IResponse predates
// the property). The system's ANSI code page when the object has no such property, reading it
// fails, or the system does not know the code page it gives. Never raises. Read it once per call
// of the page: a page may set Response.CodePage at any time.
UINT PageCodePage(IUnknown* response);

}  // namespace asppage
