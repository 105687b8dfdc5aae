#include <winsock2.h>
#include <ws2tcpip.h>

#include "http_server.h"

#include "comframe/ownership.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace asphost {

namespace {

constexpr std::size_t kLargestHead = 64 * 1024;
constexpr int kMostConnections = 64;        // beyond, a client is turned away at once
// After a refusal that leaves a body unread, what the client still sends is taken for this long,
// so that closing does not reset the connection before the client has read the answer.
constexpr auto kLingering = std::chrono::milliseconds(1000);

using Clock = std::chrono::steady_clock;

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock does not start");
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  ~Winsock() { WSACleanup(); }
};

SOCKET NoSocket() { return INVALID_SOCKET; }
using Socket = comframe::UniqueAny<comframe::HandleTraits<SOCKET, NoSocket, closesocket>>;

bool SendAll(SOCKET socket, std::string_view bytes) {
  while (!bytes.empty()) {
    int sent = send(socket, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(sent);
  }
  return true;
}

// Appends what the client sends next; false when it has closed, failed or gone quiet.
bool ReceiveMore(SOCKET socket, std::string& received) {
  char buffer[65536];
  int got = recv(socket, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  received.append(buffer, got);
  return true;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view NextLine(std::string_view& text) {
  std::size_t end = text.find("\r\n");
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  return line;
}

// The request line and the header fields; nothing for a malformed head.
std::optional<HttpRequest> ParseHead(std::string_view head) {
  std::string_view line = NextLine(head);
  std::size_t first = line.find(' ');
  std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.substr(second + 1).substr(0, 5) != "HTTP/") return std::nullopt;
  HttpRequest request;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  if (request.method.empty() || request.target.empty()) return std::nullopt;
  while (!head.empty()) {
    std::string_view field = NextLine(head);
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    request.headers.emplace_back(field.substr(0, colon), Trimmed(field.substr(colon + 1)));
  }
  return request;
}

// The body's length from Content-Length: 0 without one, nothing when it is not a number.
std::optional<std::size_t> BodyLength(const HttpRequest& request) {
  const std::string* given = request.Header("Content-Length");
  if (!given) return 0;
  if (given->empty() || given->size() > 12 ||
      !std::all_of(given->begin(), given->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(*given);
}

std::string Serialized(const HttpResponse& response, bool withBody) {
  std::string text = "HTTP/1.1 " + response.status + "\r\n";
  text += "Content-Type: " + response.contentType + "\r\n";
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  text += "Connection: close\r\n\r\n";
  if (withBody) text += response.body;
  return text;
}

std::mutex log_lock;

// One line per answer: method, path (without the query), status, body bytes, milliseconds.
void Log(const HttpRequest& request, const HttpResponse& response, std::size_t bytes, Clock::time_point start) {
  std::string_view method = request.method.empty() ? "-" : request.method;
  std::string_view path = request.target.empty() ? "-" : std::string_view(request.target).substr(0, request.target.find('?'));
  long long milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::lock_guard<std::mutex> hold(log_lock);
  std::printf("%.*s %.*s %.3s %zu bytes %lld ms\n", static_cast<int>(method.size()), method.data(),
              static_cast<int>(path.size()), path.data(), response.status.c_str(), bytes, milliseconds);
  std::fflush(stdout);
}

// Takes and drops what the client still sends, until it closes or kLingering has passed.
void Linger(SOCKET client) {
  DWORD wait = 100;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  Clock::time_point until = Clock::now() + kLingering;
  char buffer[65536];
  while (Clock::now() < until) {
    int got = recv(client, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && WSAGetLastError() != WSAETIMEDOUT)) return;
  }
}

struct Connection {
  SOCKET socket;
  std::string remoteAddress;
  int port;
  Clock::time_point start;
};

void Answer(const Connection& client, const HttpRequest& request, const HttpResponse& response, bool bodyUnread = false) {
  bool withBody = request.method != "HEAD";
  SendAll(client.socket, Serialized(response, withBody));
  shutdown(client.socket, SD_SEND);
  if (bodyUnread) Linger(client.socket);
  Log(request, response, withBody ? response.body.size() : 0, client.start);
}

// Reads one request, answers it; a client that goes away early gets no answer.
void ServeConnection(const Connection& client, std::size_t largestBody, const RequestHandler& handle) {
  std::string received;
  std::size_t headEnd;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kLargestHead) return Answer(client, {}, StatusPage("431 Request Header Fields Too Large"), true);
    if (!ReceiveMore(client.socket, received)) return;
  }
  std::optional<HttpRequest> parsed = ParseHead(std::string_view(received).substr(0, headEnd));
  if (!parsed) return Answer(client, {}, StatusPage("400 Bad Request"), true);
  HttpRequest& request = *parsed;
  request.remoteAddress = client.remoteAddress;
  request.localPort = client.port;

  if (request.Header("Transfer-Encoding")) return Answer(client, request, StatusPage("411 Length Required"), true);
  std::optional<std::size_t> length = BodyLength(request);
  if (!length) return Answer(client, request, StatusPage("400 Bad Request"), true);
  if (*length > largestBody) {
    std::string limit = "<p>This server takes request bodies of up to " + std::to_string(largestBody) + " bytes.</p>";
    return Answer(client, request, StatusPage("413 Payload Too Large", limit), true);
  }

  received.erase(0, headEnd + 4);
  const std::string* expect = request.Header("Expect");
  if (expect && SameIgnoringCase(*expect, "100-continue") && received.size() < *length)
    SendAll(client.socket, "HTTP/1.1 100 Continue\r\n\r\n");
  while (received.size() < *length)
    if (!ReceiveMore(client.socket, received)) return;
  received.resize(*length);
  request.body = std::move(received);
  HttpResponse response;
  try {
    response = handle(request);
  } catch (...) {
    response = StatusPage("500 Internal Server Error");  // the server stays up for the next request
  }
  Answer(client, request, response);
}

std::atomic<int> open_connections{0};

// Each connection on its own thread, so that an idle one (a browser's spare connection) holds up
// no other.
void Start(Connection client, const ServerSettings& settings, const RequestHandler& handle) {
  if (++open_connections > kMostConnections) {
    --open_connections;
    Answer(client, {}, StatusPage("503 Service Unavailable"), true);
    closesocket(client.socket);
    return;
  }
  auto serve = [client, largestBody = settings.largestBody, idle = DWORD(settings.idleSeconds * 1000), &handle] {
    setsockopt(client.socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&idle), sizeof idle);
    setsockopt(client.socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&idle), sizeof idle);
    try {
      ServeConnection(client, largestBody, handle);
    } catch (const std::exception&) {
      // Out of memory for this one request: the connection is dropped, the server goes on.
    }
    closesocket(client.socket);
    --open_connections;
  };
  try {
    std::thread(serve).detach();
  } catch (const std::system_error&) {  // no thread to be had: the client is turned away
    closesocket(client.socket);
    --open_connections;
  }
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [known, value] : headers)
    if (SameIgnoringCase(known, name)) return &value;
  return nullptr;
}

HttpResponse StatusPage(std::string status, std::string_view detail) {
  HttpResponse response;
  response.body = "<html><body><h1>" + status + "</h1>" + std::string(detail) + "</body></html>\r\n";
  response.status = std::move(status);
  return response;
}

void Serve(const ServerSettings& settings, const RequestHandler& handle, const std::function<void(int port)>& listening) {
  Winsock winsock;
  Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (listener.Get() == INVALID_SOCKET) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(settings.port));
  if (inet_pton(AF_INET, settings.address.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + settings.address);
  if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.Get(), SOMAXCONN) != 0)
    throw std::runtime_error("cannot listen on " + settings.address + ":" + std::to_string(settings.port) + " (in use?)");
  int size = sizeof address;
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  int port = ntohs(address.sin_port);
  listening(port);

  for (;;) {
    sockaddr_in from{};
    int fromSize = sizeof from;
    SOCKET client = accept(listener.Get(), reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (client == INVALID_SOCKET) continue;
    char remote[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, remote, sizeof remote);
    Start(Connection{client, remote, port, Clock::now()}, settings, handle);
  }
}

}  // namespace asphost
