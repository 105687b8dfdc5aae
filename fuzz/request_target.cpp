// The page host's request logic: where a head ends, the head's request line and fields, the body's
// framing, the log line and the site's names of the target, each checked against what it promises.
// A parsed head holds no control character, a log line is one printable line that gives back the
// bytes it shows, and a target's names are plain names within the site, found again from themselves.
//
// Input: what a client sends, as it sends it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http_head.h"
#include "url_path.h"

namespace asphost {
namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";

bool HasControl(std::string_view text, bool tabAllowed) {
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && !(tabAllowed && c == '\t')) || c == 0x7f) return true;
  return false;
}

int HexValue(char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; }

// The bytes a Printable text stands for.
std::string Unescaped(std::string_view printable) {
  std::string bytes;
  for (std::size_t at = 0; at < printable.size(); ++at) {
    if (printable[at] != '\\') {
      bytes += printable[at];
    } else if (printable[at + 1] == '\\') {
      bytes += '\\';
      ++at;
    } else {
      FUZZ_CHECK(printable[at + 1] == 'x' && at + 3 < printable.size());
      bytes += static_cast<char>(HexValue(printable[at + 2]) * 16 + HexValue(printable[at + 3]));
      at += 3;
    }
  }
  return bytes;
}

void CheckPrintable(std::string_view bytes) {
  std::string printable = Printable(bytes);
  for (char c : printable) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
  FUZZ_CHECK(Unescaped(printable) == bytes);
}

HeadEnd CheckHeadEnd(std::string_view received) {
  HeadEnd end = FindHeadEnd(received);
  // Taken in two pieces, the search resumed after the first finds the same end.
  std::size_t cut = received.size() / 2;
  if (FindHeadEnd(received.substr(0, cut)).kind == HeadEnd::Incomplete) {
    HeadEnd resumed = FindHeadEnd(received, cut);
    FUZZ_CHECK(resumed.kind == end.kind && (end.kind != HeadEnd::Complete || resumed.size == end.size));
  }
  std::size_t first = received.find(kBlankLine);
  if (end.kind == HeadEnd::Complete) {
    FUZZ_CHECK(end.size <= kLargestHead && first + kBlankLine.size() == end.size);
  } else if (end.kind == HeadEnd::Incomplete) {
    FUZZ_CHECK(first == std::string_view::npos && received.size() < kLargestHead);
  } else {
    FUZZ_CHECK(first == std::string_view::npos || first + kBlankLine.size() > kLargestHead);
    FUZZ_CHECK(received.size() >= kLargestHead || first != std::string_view::npos);
  }
  return end;
}

void CheckNames(std::string_view target) {
  SiteNames found = UrlSiteNames(target);
  if (found.verdict != SiteNames::Plain) return;
  std::string joined;
  for (const std::string& name : found.names) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find_first_of("/\\:*?\"<>|") == std::string::npos);
    for (char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);  // as Windows forbids them
    FUZZ_CHECK(name.back() != '.' && name.back() != ' ');
    FUZZ_CHECK(!IsDeviceName(name));
    joined += "/" + name;
  }
  SiteNames again = SiteNamesOf(joined, false);
  FUZZ_CHECK(again.verdict == SiteNames::Plain && again.names == found.names);
}

void CheckRequest(const HttpRequest& request) {
  FUZZ_CHECK(!request.method.empty() && !HasControl(request.method, false) && request.method.find(' ') == std::string::npos);
  FUZZ_CHECK(!request.target.empty() && !HasControl(request.target, false) && request.target.find(' ') == std::string::npos);
  for (const auto& [name, value] : request.headers) {
    FUZZ_CHECK(!name.empty() && !HasControl(name, false) && name.find_first_of(" :") == std::string::npos);
    FUZZ_CHECK(!HasControl(value, true));
    FUZZ_CHECK(request.Header(name) != nullptr);
  }
  BodyPlan plan = PlanBody(request, 1 << 20);
  FUZZ_CHECK(plan.refusal || plan.length <= (1 << 20));
  AllowsAnother(request);
  WantsContinue(request);
  HostMissing(request);
  std::string line = LogLine(request, "200 OK", 0, 0);
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  line = BodyCutLine(request, 1, 2, 0);
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  CheckNames(request.target);
}

}  // namespace
}  // namespace asphost

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace asphost;
  std::string_view received(reinterpret_cast<const char*>(data), size);
  CheckPrintable(received.substr(0, 512));
  HeadEnd end = CheckHeadEnd(received);
  std::string_view head = end.kind == HeadEnd::Complete ? received.substr(0, end.size) : received;
  if (std::optional<HttpRequest> request = ParseHead(head)) CheckRequest(*request);
  CheckNames(received.substr(0, received.find(' ')));
  return 0;
}
