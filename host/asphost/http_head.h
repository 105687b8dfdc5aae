// What the server makes of a request's head, in plain C++ (no Windows header), so that it builds
// natively under the sanitizers and the fuzzer: where the head ends, the request line and header
// fields, what the head says of its body and of the connection, and the log line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http.h"

namespace asphost {

// Request line and header fields together, with the blank line that ends them.
constexpr std::size_t kLargestHead = 64 * 1024;

struct HeadEnd {
  enum Kind { Incomplete, Complete, TooLarge } kind;
  std::size_t size = 0;  // Complete: the head's bytes, its closing blank line included
};

// Where the head ends in what a connection has received so far. `searched`: how many of its first
// bytes an earlier call found incomplete, so that a head that comes a byte at a time is not
// searched again from its start each time.
HeadEnd FindHeadEnd(std::string_view received, std::size_t searched = 0);

// The request line and the header fields of a complete head; nothing for a malformed one. The
// method and the header names are tokens; the target and the values hold no control character.
std::optional<HttpRequest> ParseHead(std::string_view head);

// What the head says of its body: its length, or the answer that refuses it before it is read.
struct BodyPlan {
  std::size_t length = 0;
  std::optional<HttpResponse> refusal;
};
BodyPlan PlanBody(const HttpRequest& request, std::size_t largestBody);

// Whether the client waits for "100 Continue" before it sends the body.
bool WantsContinue(const HttpRequest& request);

// An HTTP/1.1 request must name its host exactly once (RFC 9112, 3.2); an HTTP/1.0 one need not.
bool HostMissing(const HttpRequest& request);

// Whether the client lets the connection carry a further request after this one.
bool AllowsAnother(const HttpRequest& request);

// The answer as sent: status line, headers and (unless withBody is false, as for HEAD) the body.
std::string Serialized(const HttpResponse& response, bool withBody, bool closing);

// Bytes as they may stand in a log line: printable ASCII as it is, a backslash doubled, any other
// byte as \xHH, so that no request can forge a line or reach the terminal with an escape.
std::string Printable(std::string_view bytes);

// One line per answer: method, path (without the query), status code, body bytes, milliseconds.
std::string LogLine(const HttpRequest& request, std::string_view status, std::size_t bytes, long long milliseconds);

// The line for a client that went before its body was in: method, path, the body's bytes received
// of those announced, milliseconds: "POST /upload.asp gone 1000 of 5000 body bytes 20 ms".
std::string BodyCutLine(const HttpRequest& request, std::size_t received, std::size_t announced, long long milliseconds);

}  // namespace asphost
