// An HTTP/1.1 server on one address (127.0.0.1 unless told otherwise). One thread takes in every
// connection's request and sends every answer, without blocking on any client, so that slow
// clients cost a socket and a buffer each and never a thread; requests are answered on a few
// worker threads. Each request has a deadline for its head and a time for its body that grows
// with its length; a large body waits in a temporary file, so that bodies in flight hold little
// memory. A connection answers one request and closes, unless the client has already sent the
// next one (pipelined), which is then answered on it. Each answer is logged on stdout.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "http.h"

namespace asphost {

struct ServerSettings {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  std::size_t largestBody = 16 * 1024 * 1024;  // a larger one is refused with 413 before it is read
  // What the bodies in flight may declare in all; a body that would go over it is refused with 503,
  // unless it is the only one. Never below largestBody.
  unsigned long long bodyBudget = 256ull * 1024 * 1024;
  unsigned idleSeconds = 30;    // a client silent this long loses its connection
  unsigned headerSeconds = 10;  // the whole head must arrive within this
  unsigned bodySeconds = 30;    // the least time a body (or an answer) is given...
  std::size_t leastRate = 16 * 1024;  // ...or its length at this many bytes a second, when longer
  int mostConnections = 256;    // beyond, a client is turned away at once (503)
  int mostPerClient = 128;      // from one address
};

// Called on a worker thread, as many at once as there are workers.
using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

// Serves until the process ends. `listening` hears the port once requests are accepted. Throws
// std::runtime_error when the address or the port cannot be had.
void Serve(const ServerSettings& settings, const RequestHandler& handle, const std::function<void(int port)>& listening);

}  // namespace asphost
