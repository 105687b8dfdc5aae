// An HTTP request as the server received it and the answer it sends, as bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asphost {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: the path and the query
  Headers headers;
  std::string body;
  std::string remoteAddress;
  int localPort = 0;

  const std::string* Header(std::string_view name) const;  // letter case ignored
};

struct HttpResponse {
  std::string status = "200 OK";
  std::string contentType = "text/html";
  Headers headers;  // besides Content-Type, Content-Length and Connection
  std::string body;
  bool pageFailed = false;  // a page that could not run to its end: missing, or a script error
};

// A short HTML page for a refusal: "404 Not Found" and the like.
HttpResponse StatusPage(std::string status, std::string_view detail = {});

}  // namespace asphost
