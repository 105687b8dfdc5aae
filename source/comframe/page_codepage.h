// The code page of the page being served, and text in it. ASP decodes a page's form and query
// string with Response.CodePage; the components give back names and field values the same way.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>
#include <string_view>

namespace comframe {

// The page's Response.CodePage, read by name through IDispatch (the toolchain's IResponse predates
// the property). The system's ANSI code page when the object has no such property, reading it
// fails, or the system does not know the code page it gives. Never raises. Read it once per call
// of the page: a page may set Response.CodePage at any time.
UINT PageCodePage(IUnknown* response);

// Bytes in the code page as text. A sequence that is not valid in it keeps one character per byte
// (the character of each byte under the ANSI code page), so nothing is lost.
std::u16string DecodeBytes(std::string_view bytes, UINT codePage);

// Text as bytes in the code page; a character that the code page lacks becomes its default character.
std::string EncodeText(std::u16string_view text, UINT codePage);

}  // namespace comframe
