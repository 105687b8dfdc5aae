#include <winsock2.h>

#include "http_server.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

namespace asphost {

namespace {

constexpr std::size_t kLargestHead = 64 * 1024;
constexpr DWORD kIdleMilliseconds = 30000;  // a client that stops sending gives up its turn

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

class Socket {
 public:
  explicit Socket(SOCKET socket) : socket_(socket) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { if (socket_ != INVALID_SOCKET) closesocket(socket_); }
  SOCKET Get() const { return socket_; }

 private:
  SOCKET socket_;
};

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

void Log(std::string_view method, std::string_view target, const std::string& status) {
  std::printf("%.*s %.*s %.3s\n", static_cast<int>(method.size()), method.data(), static_cast<int>(target.size()),
              target.data(), status.c_str());
  std::fflush(stdout);
}

void Answer(SOCKET client, const HttpRequest& request, const HttpResponse& response) {
  SendAll(client, Serialized(response, request.method != "HEAD"));
  shutdown(client, SD_SEND);
  Log(request.method.empty() ? "-" : request.method, request.target.empty() ? "-" : request.target, response.status);
}

// Reads one request, answers it; a client that goes away early gets no answer.
void ServeConnection(SOCKET client, const sockaddr_in& from, int port, const RequestHandler& handle) {
  std::string received;
  std::size_t headEnd;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
    if (received.size() > kLargestHead) return Answer(client, {}, StatusPage("431 Request Header Fields Too Large"));
    if (!ReceiveMore(client, received)) return;
  }
  std::optional<HttpRequest> parsed = ParseHead(std::string_view(received).substr(0, headEnd));
  if (!parsed) return Answer(client, {}, StatusPage("400 Bad Request"));
  HttpRequest& request = *parsed;
  request.remoteAddress = inet_ntoa(from.sin_addr);
  request.localPort = port;

  if (request.Header("Transfer-Encoding")) return Answer(client, request, StatusPage("411 Length Required"));
  std::optional<std::size_t> length = BodyLength(request);
  if (!length) return Answer(client, request, StatusPage("400 Bad Request"));
  if (*length > kLargestBody) return Answer(client, request, StatusPage("413 Payload Too Large"));

  received.erase(0, headEnd + 4);
  const std::string* expect = request.Header("Expect");
  if (expect && SameIgnoringCase(*expect, "100-continue") && received.size() < *length)
    SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n");
  while (received.size() < *length)
    if (!ReceiveMore(client, received)) return;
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

void Serve(int port, const RequestHandler& handle, const std::function<void(int port)>& listening) {
  Winsock winsock;
  Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (listener.Get() == INVALID_SOCKET) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.Get(), SOMAXCONN) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
  int size = sizeof address;
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  listening(ntohs(address.sin_port));

  for (;;) {
    sockaddr_in from{};
    int fromSize = sizeof from;
    Socket client(accept(listener.Get(), reinterpret_cast<sockaddr*>(&from), &fromSize));
    if (client.Get() == INVALID_SOCKET) continue;
    DWORD idle = kIdleMilliseconds;
    setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&idle), sizeof idle);
    setsockopt(client.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&idle), sizeof idle);
    ServeConnection(client.Get(), from, ntohs(address.sin_port), handle);
  }
}

}  // namespace asphost
