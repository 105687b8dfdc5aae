// The intrinsic objects of one page run: Request, Response and Server for the page's script
// (through IDispatch, from asphost.tlb), and the scripting context with asptlb's IRequest and
// IResponse that a component receives in OnStartPage (through the virtual table).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "comframe/ownership.h"
#include "name_values.h"
#include "script_engine.h"

namespace asphost {

// The request's texts, read in a code page: that of the page when it first asks for them.
using ValuesInCodePage = std::function<NameValues(UINT codePage)>;

struct PageInput {
  std::string body;
  ValuesInCodePage serverVariables;
  ValuesInCodePage queryString;
  std::wstring pagePath;  // the Windows path of the page's file
  std::wstring siteRoot;  // the Windows path of the site's directory
  UINT codePage = CP_ACP;  // the page's @CodePage, or the system's ANSI code page
};

// What the page made of its response.
struct PageOutput {
  std::string body;  // each piece in the code page that was current when it was written
  std::wstring status = L"200 OK";
  std::wstring contentType = L"text/html";
  std::wstring charset;  // Response.Charset, added to the Content-Type
  bool ended = false;  // Response.End was called
};

// The page's current code page (Response.CodePage), shared by its objects.
struct ResponseCodePage {
  UINT current;
};

class PageRequest;
class PageResponse;
class PageServer;

class PageObjects {
 public:
  PageObjects(PageInput input, ScriptClock& clock);  // the clock is the page's Server.ScriptTimeout
  PageObjects(const PageObjects&) = delete;
  PageObjects& operator=(const PageObjects&) = delete;
  ~PageObjects();

  ScriptItems Items() const;  // Request, Response and Server, by those names
  void EndPage();             // OnEndPage of the components the page created, which are then released
  const PageOutput& Output() const;

 private:
  comframe::ComPtr<PageRequest> request_;
  comframe::ComPtr<PageResponse> response_;
  comframe::ComPtr<PageServer> server_;
};

}  // namespace asphost
