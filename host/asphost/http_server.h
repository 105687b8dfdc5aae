// An HTTP/1.1 server on one address (127.0.0.1 unless told otherwise), each connection on a
// thread of its own and closed after its one answer. Bodies are taken by Content-Length, up to a
// limit; a larger one is refused with 413 before it is read. Each answer is logged on stdout.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "http.h"

namespace asphost {

struct ServerSettings {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::size_t largestBody = 16 * 1024 * 1024;
  unsigned idleSeconds = 30;  // a client silent this long loses its connection
};

// Called on the connection's thread, as many at once as there are requests being answered.
using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

// Serves until the process ends. `listening` hears the port once requests are accepted. Throws
// std::runtime_error when the address or the port cannot be had.
void Serve(const ServerSettings& settings, const RequestHandler& handle, const std::function<void(int port)>& listening);

}  // namespace asphost
