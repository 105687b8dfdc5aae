// Runs one .asp page for one request: compiles it, runs its script with the intrinsic objects, and
// makes the answer, or an error page (500) naming the script error and the file and line.
#pragma once

#include <functional>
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

constexpr unsigned kDefaultScriptSeconds = 90;  // IIS's

// How long a page may run (Server.ScriptTimeout starts at `scriptSeconds`), and what is told when it
// sets another time or cannot be stopped once past it.
struct PageLimits {
  unsigned scriptSeconds = kDefaultScriptSeconds;
  std::function<void(unsigned seconds)> timeoutChanged;
  // Called on another thread with the answer for a page past its time whose engine does not stop;
  // it must end the process, which that engine holds.
  std::function<void(const HttpResponse& timedOut)> stuck;
};

// Needs COM on the calling thread (ComApartment). A page past its time is stopped and answered 500
// with IIS's "ASP 0113" text. What the page's run has to tell the log (a script error, a timeout)
// is in the answer's logNote.
HttpResponse RunPage(PageCall call, const PageLimits& limits = {});

// IIS's answer for a page stopped past its time.
HttpResponse TimedOutPage(const std::wstring& scriptName, unsigned seconds);

// COM on this thread for as long as it lives.
class ComApartment {
 public:
  ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();
};

}  // namespace asphost
