// An HTTP/1.1 server on one address (127.0.0.1 unless told otherwise). One thread takes in every
// connection's request and sends every answer, without blocking on any client, so that slow
// clients cost a socket and a buffer each and never a thread; requests are answered on a few
// worker threads. Each request has a deadline for its head, a rate its body must keep after a
// grace, and a deadline for its work; an answer goes out as the client takes it, a file's a piece
// at a time. A large body waits in a temporary file, so that bodies in flight hold little memory. A connection answers one request and closes, unless the client has already sent the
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
  // What the bodies in flight may hold in all; a body that would go over it is refused with 503,
  // unless it is the only one. A body held in memory counts by its declared length from the start,
  // one that waits in a temporary file by what it has sent. Never below largestBody.
  unsigned long long bodyBudget = 256ull * 1024 * 1024;
  unsigned idleSeconds = 30;    // a client silent this long loses its connection
  unsigned headerSeconds = 10;  // the whole head must arrive within this
  unsigned bodySeconds = 5;     // a body's grace: after it, the body must keep up...
  std::size_t leastRate = 16 * 1024;  // ...with this many bytes a second since the grace ended (408)
  unsigned sendSeconds = 30;    // a client that takes none of its answer for this long is closed
  unsigned workSeconds = 90 + 10;  // the longest a request may be worked on before it is given up (500)
  int workers = 8;              // requests answered at once
  int mostConnections = 256;    // beyond, a client is turned away at once (503)
  int mostPerClient = 128;      // from one address
};

// Called on a worker thread, as many at once as there are workers. `runsFor` is told when the
// request may be worked on for longer than workSeconds: that many seconds from now.
using RequestHandler =
    std::function<HttpResponse(const HttpRequest&, const std::function<void(unsigned seconds)>& runsFor)>;

// Serves until the process ends. `listening` hears the port once requests are accepted. Throws
// std::runtime_error when the address or the port cannot be had.
void Serve(const ServerSettings& settings, const RequestHandler& handle, const std::function<void(int port)>& listening);

}  // namespace asphost
