// An HTTP/1.1 server on 127.0.0.1 only, one request at a time, each connection closed after its
// answer. Bodies are taken by Content-Length up to kLargestBody.
#pragma once

#include <cstddef>
#include <functional>

#include "http.h"

namespace asphost {

constexpr std::size_t kLargestBody = 16 * 1024 * 1024;

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

// Serves until the process ends; port 0 takes any free port. `listening` hears the port once
// requests are accepted. Throws std::runtime_error when the port cannot be had.
void Serve(int port, const RequestHandler& handle, const std::function<void(int port)>& listening);

}  // namespace asphost
