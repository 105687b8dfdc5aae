/*
 * Turns the raw bytes of a request's head into an HttpRequest and an HttpResponse back into bytes,
 * with no socket or shared state of its own. The server first asks FindHeadEnd whether a whole
 * head has arrived, then hands just those bytes to ParseHead, which takes the request line and
 * each field in turn and gives nothing at the first malformed one. HostMissing, PlanBody,
 * WantsContinue and AllowsAnother then read the parsed request to decide whether it is refused,
 * how many body bytes follow and what becomes of the connection. Text bound for the log goes
 * through Printable.
 */
#include "http_head.h"

#include <algorithm>
#include <cstdio>

namespace asphost {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar); }

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as control
// characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Cuts the first line off `text` and returns it without its line end: "A: 1\r\nB: 2\r\n" gives "A:
// 1" and leaves "B: 2\r\n". With no line end left, the whole rest is the line and `text` becomes
// empty, so a loop over it ends.
std::string_view NextLine(std::string_view& text) {
  std::size_t end = text.find(kLineEnd);
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + kLineEnd.size());
  return line;
}

bool IsVersion(std::string_view version) {
  // Any minor digit passes, so HTTP/1.0 and HTTP/1.7 do and HTTP/2.0 does not. A third space in
  // the request line lands in the version and fails the size test.
  return version.size() == 8 && version.substr(0, 7) == "HTTP/1." && IsDigit(version[7]);
}

bool ParseRequestLine(std::string_view line, HttpRequest& request) {
  std::size_t first = line.find(' ');
  std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view method = line.substr(0, first), target = line.substr(first + 1, second - first - 1),
                   version = line.substr(second + 1);
  if (!IsToken(method) || target.empty() || !IsVersion(version)) return false;
  if (std::any_of(target.begin(), target.end(), [](char c) { return c == ' ' || IsControl(c); })) return false;
  request.method = method;
  request.target = target;
  request.version = version;
  return true;
}

bool ParseField(std::string_view field, HttpRequest& request) {
  std::size_t colon = field.find(':');
  if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) return false;  // a folded line too
  std::string_view value = Trimmed(field.substr(colon + 1));
  // NextLine splits only at the pair \r\n, so a lone \r or \n can still be inside a value; it is
  // refused here.
  if (std::any_of(value.begin(), value.end(), [](char c) { return c != '\t' && IsControl(c); })) return false;
  request.headers.emplace_back(field.substr(0, colon), value);
  return true;
}

// Every Content-Length the head gives must agree: two that differ could frame the body in two ways.
std::optional<std::optional<std::size_t>> DeclaredLength(const HttpRequest& request) {
  std::optional<std::size_t> length;
  for (const auto& [name, value] : request.headers) {
    if (!SameIgnoringCase(name, "Content-Length")) continue;
    // Fifteen digits at most keep stoull from overflowing and throwing. A list such as "5, 5"
    // fails on its comma.
    if (value.empty() || value.size() > 15 || !std::all_of(value.begin(), value.end(), IsDigit)) return std::nullopt;
    std::size_t given = std::stoull(value);
    // Numbers are compared, not text, so "5" and "05" agree.
    if (length && *length != given) return std::nullopt;
    length = given;
  }
  return length;
}

// Whether a comma-separated header holds the token, letter case ignored.
bool ListHolds(const std::string* list, std::string_view token) {
  if (!list) return false;
  std::string_view rest = *list;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    if (SameIgnoringCase(Trimmed(rest.substr(0, comma)), token)) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [known, value] : headers)
    if (SameIgnoringCase(known, name)) return &value;
  return nullptr;
}

HttpResponse StatusPage(std::string status, std::string_view detail) {
  HttpResponse response;
  // Built before the next statement moves `status` away.
  response.body = "<html><body><h1>" + status + "</h1>" + std::string(detail) + "</body></html>\r\n";
  response.status = std::move(status);
  return response;
}

HeadEnd FindHeadEnd(std::string_view received, std::size_t searched) {
  // With 10 bytes searched, the search resumes at 7: bytes 7 to 9 may be the first three of the
  // four that end the head.
  const std::size_t from = searched >= kHeadEnd.size() ? searched - (kHeadEnd.size() - 1) : 0;  // a blank line cut in two
  std::size_t end = received.substr(0, kLargestHead).find(kHeadEnd, from);
  if (end != std::string_view::npos && end + kHeadEnd.size() <= kLargestHead)
    return {HeadEnd::Complete, end + kHeadEnd.size()};
  // A head of exactly kLargestHead bytes is still Complete; that many bytes without an end are
  // TooLarge, since more input could not help.
  return {received.size() >= kLargestHead ? HeadEnd::TooLarge : HeadEnd::Incomplete};
}

std::optional<HttpRequest> ParseHead(std::string_view head) {
  // Only the last two of the four bytes go. Left in, they would reach ParseField as an empty line,
  // which has no colon, and every head would be refused.
  if (head.size() >= kHeadEnd.size() && head.substr(head.size() - kHeadEnd.size()) == kHeadEnd)
    head.remove_suffix(kLineEnd.size());  // the blank line; each field keeps its own line end
  HttpRequest request;
  if (!ParseRequestLine(NextLine(head), request)) return std::nullopt;
  while (!head.empty())
    if (!ParseField(NextLine(head), request)) return std::nullopt;
  return request;
}

BodyPlan PlanBody(const HttpRequest& request, std::size_t largestBody) {
  // Bodies are framed by Content-Length alone, so a transfer coding is refused even when a length
  // stands beside it.
  if (request.Header("Transfer-Encoding")) return {0, StatusPage("411 Length Required")};
  std::optional<std::optional<std::size_t>> length = DeclaredLength(request);
  if (!length) return {0, StatusPage("400 Bad Request")};
  // The outer optional is empty for a bad or conflicting length, the inner one when no length is
  // given, which means no body.
  std::size_t bytes = length->value_or(0);
  if (bytes > largestBody) {
    std::string limit = "<p>This server takes request bodies of up to " + std::to_string(largestBody) + " bytes.</p>";
    return {bytes, StatusPage("413 Payload Too Large", limit)};
  }
  return {bytes, std::nullopt};
}

bool WantsContinue(const HttpRequest& request) {
  const std::string* expect = request.Header("Expect");
  return expect && SameIgnoringCase(*expect, "100-continue");
}

bool HostMissing(const HttpRequest& request) {
  if (request.version != "HTTP/1.1") return false;
  int hosts = 0;
  // Counted here because Header() returns the first match and would hide a second Host.
  for (const auto& [name, value] : request.headers) hosts += SameIgnoringCase(name, "Host");
  return hosts != 1;
}

bool AllowsAnother(const HttpRequest& request) {
  // An HTTP/1.0 request gets no further one, even if it asks for keep-alive.
  return request.version == "HTTP/1.1" && !ListHolds(request.Header("Connection"), "close");
}

std::string Serialized(const HttpResponse& response, bool withBody, bool closing) {
  std::string text = "HTTP/1.1 " + response.status + "\r\n";
  text += "Content-Type: " + response.contentType + "\r\n";
  // The full body's size even when the body is left out, so an answer to HEAD states the length a
  // GET would have.
  text += "Content-Length: " + std::to_string(response.BodySize()) + "\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  if (closing) text += "Connection: close\r\n";
  text += "\r\n";
  // A file's body is not added here; the server sends it in pieces once this text is out.
  if (withBody && !response.file) text += response.body;
  return text;
}

std::string Printable(std::string_view bytes) {
  std::string printable;
  printable.reserve(bytes.size());
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printable += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      printable += c;
    } else {
      // Room for the backslash, the x, two hex digits and the closing null. The unsigned byte
      // keeps %02x to two digits.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      printable += escaped;
    }
  }
  return printable;
}

std::string LogLine(const HttpRequest& request, std::string_view status, std::size_t bytes, long long milliseconds) {
  // Without a query, find gives npos and substr keeps the whole target.
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  // The method is empty when the answer went out before a head was parsed, as for a connection
  // turned away; a dash keeps the columns in place.
  std::string line = request.method.empty() ? "-" : Printable(request.method);
  line += ' ';
  line += path.empty() ? "-" : Printable(path);
  line += ' ';
  line += Printable(status.substr(0, 3));
  line += ' ' + std::to_string(bytes) + " bytes " + std::to_string(milliseconds) + " ms\n";
  return line;
}

std::string BodyCutLine(const HttpRequest& request, std::size_t received, std::size_t announced,
                        long long milliseconds) {
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  // The method needs no dash here: the server writes this line only in the Body phase, after
  // ParseHead has required a non-empty method.
  return Printable(request.method) + ' ' + (path.empty() ? "-" : Printable(path)) + " gone " + std::to_string(received) +
         " of " + std::to_string(announced) + " body bytes " + std::to_string(milliseconds) + " ms\n";
}

}  // namespace asphost
