// An HTTP request as the server received it and the answer it sends, as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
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

// An answer's body that stays in its file and goes out a piece at a time, so that an answer to a
// client that reads slowly, or not at all, holds no more than a piece.
class ResponseFile {
 public:
  virtual ~ResponseFile() = default;
  virtual std::uint64_t Size() const = 0;
  // Up to `room` bytes from `offset`; how many it read, 0 when it cannot.
  virtual std::size_t Read(std::uint64_t offset, char* into, std::size_t room) const = 0;
};

struct HttpResponse {
  std::string status = "200 OK";
  std::string contentType = "text/html";
  Headers headers;  // besides Content-Type, Content-Length and Connection
  std::string body;
  std::shared_ptr<const ResponseFile> file;  // the body, when it is a file's
  bool pageFailed = false;  // a page that could not run to its end: missing, or a script error
  std::string logNote;      // a line for the log beside the answer's: the script error, the timeout

  std::uint64_t BodySize() const { return file ? file->Size() : body.size(); }
};

// A short HTML page for a refusal: "404 Not Found" and the like.
HttpResponse StatusPage(std::string status, std::string_view detail = {});

}  // namespace asphost
