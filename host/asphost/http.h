// An HTTP request as the server received it and the answer it sends, as bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asphost {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request's body: in memory when small; a large one waits in a temporary file, so that bodies
// waiting for their page hold no memory, and is read only when its page runs.
class RequestBody {
 public:
  virtual ~RequestBody() = default;
  virtual std::string Bytes() const = 0;  // throws std::runtime_error when it cannot be read back
};

struct HttpRequest {
  std::string method;
  std::string target;   // as sent: the path and the query
  std::string version;  // HTTP/1.1
  Headers headers;
  std::shared_ptr<const RequestBody> body;  // none without a body
  std::string remoteAddress;
  int localPort = 0;

  const std::string* Header(std::string_view name) const;  // letter case ignored
  std::string BodyBytes() const { return body ? body->Bytes() : std::string(); }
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
