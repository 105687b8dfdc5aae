// Runs one .asp page for one request: compiles it, runs its script with the intrinsic objects, and
// makes the answer, or an error page (500) naming the script error and the file and line.
#pragma once

#include <string>
#include <utility>
#include <vector>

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
  // Server variables set over the ones the request gives (asphost run --var NAME=VALUE).
  std::vector<std::pair<std::wstring, std::wstring>> variables;
};

// Needs COM on the calling thread (ComApartment).
HttpResponse RunPage(PageCall call);

// COM on this thread for as long as it lives.
class ComApartment {
 public:
  ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();
};

}  // namespace asphost
