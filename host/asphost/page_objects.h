// The intrinsic objects of one page run: Request, Response and Server for the page's script
// (through IDispatch, from asphost.tlb), and the scripting context with asptlb's IRequest and
// IResponse that a component receives in OnStartPage (through the virtual table).
#pragma once

#include <string>

#include "comframe/ownership.h"
#include "name_values.h"
#include "script_engine.h"

namespace asphost {

struct PageInput {
  std::string body;
  NameValues serverVariables;
  NameValues queryString;
  std::wstring pagePath;  // the Windows path of the page's file
  std::wstring siteRoot;  // the Windows path of the site's directory
};

// What the page made of its response.
struct PageOutput {
  std::wstring text;
  std::wstring status = L"200 OK";
  std::wstring contentType = L"text/html";
  bool ended = false;  // Response.End was called
};

class PageRequest;
class PageResponse;
class PageServer;

class PageObjects {
 public:
  explicit PageObjects(PageInput input);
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
