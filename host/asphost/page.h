// Runs one .asp page for one request: compiles it, runs its script with the intrinsic objects, and
// makes the answer, or an error page (500) naming the script error and the page's line.
#pragma once

#include <string>

#include "http.h"

namespace asphost {

struct PageCall {
  std::wstring pagePath;    // the Windows path of the page
  std::wstring siteRoot;    // the Windows path of the site's directory
  std::wstring scriptName;  // the page's path in the URL: /receive.asp
  std::string method = "GET";
  std::string queryString;  // as in the URL
  Headers headers;
  std::string body;
  std::string remoteAddress = "127.0.0.1";
  int serverPort = 0;
};

HttpResponse RunPage(const PageCall& call);

}  // namespace asphost
