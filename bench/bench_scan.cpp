// Times the scan of an upload (the core's ScanUpload) on a request of 512000 bytes: one as a browser
// sends it, and one whose first line is a long run of one byte followed by a content of that byte,
// which a plain substring search of the delimiter takes quadratic time on. Each is scanned as the
// request text (what a page that reads the text pays) and as the body's bytes (what a stored upload
// pays). Prints medians.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/body_chars.h"
#include "core/upload_scan.h"

namespace {

using namespace upload;

constexpr std::size_t kLargestBody = 512000;

double MedianMilliseconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string BrowserBody() {
  const std::string boundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"blob.bin\"\r\n"
                     "Content-Type: application/octet-stream\r\n\r\n";
  const std::string end = "\r\n--" + boundary + "--\r\n";
  for (std::size_t i = 0; body.size() < kLargestBody - end.size(); ++i) body += static_cast<char>('a' + i * 7 % 26);
  return body + end;
}

// The same with a content of random bytes, as a photo is: CR, LF and hyphens among them.
std::string RandomContentBody() {
  std::string body = BrowserBody();
  const std::size_t start = body.find("\r\n\r\n") + 4, end = body.rfind("\r\n--");
  std::uint32_t state = 12345;
  for (std::size_t at = start; at < end; ++at) body[at] = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
  return body;
}

std::string LongRunBody() {
  std::string body = "x" + std::string(128000, '-') + "x\r\nContent-Disposition: form-data; name=\"f\"; "
                     "filename=\"run.txt\"\r\n\r\n";
  return body + std::string(kLargestBody - body.size(), '-');
}

std::u16string FirstLine(const std::string& body) {
  ByteChars chars{};
  for (std::size_t byte = 0; byte < chars.size(); ++byte) chars[byte] = static_cast<char16_t>(byte);
  std::u16string firstLine;
  ScanFirstLine(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), chars, firstLine);
  return firstLine;
}

const ExtensionList kNone;
const UploadRules kRules{kNone, kNone, 0, AsciiUpcase};

double TextScanMilliseconds(const std::string& body, int runs) {
  const std::u16string text(body.begin() + 1, body.end()), firstLine = FirstLine(body);
  const UploadSources sources{[&] { return static_cast<std::int32_t>(body.size()); },
                              [] { return std::u16string(u"C:\\site\\"); }, {}};
  return MedianMilliseconds(runs, [&] {
    UploadState state;
    if (!ScanUpload(text, firstLine, kRules, state, sources).refusal.empty()) std::printf("scan refused\n");
  });
}

// The body's bytes from the second on, and the first line's bytes (each of its characters a byte).
double ByteScanMilliseconds(const std::string& body, int runs) {
  const std::string_view bytes = std::string_view(body).substr(1);
  const std::u16string line = FirstLine(body);
  const std::string firstLine(line.begin(), line.end());
  auto charsOf = [](std::string_view stretch) {
    std::u16string chars(stretch.size(), u'\0');
    std::transform(stretch.begin(), stretch.end(), chars.begin(), [](char byte) { return static_cast<unsigned char>(byte); });
    return chars;
  };
  const ByteUploadSources sources{[&] { return static_cast<std::int32_t>(body.size()); },
                                  [] { return std::u16string(u"C:\\site\\"); }, charsOf, charsOf};
  return MedianMilliseconds(runs, [&] {
    UploadState state;
    if (!ScanUpload(bytes, firstLine, kRules, state, sources).refusal.empty()) std::printf("scan refused\n");
  });
}

}  // namespace

int main() {
  const struct {
    const char* what;
    std::string body;
    int runs;
  } bodies[] = {{"512000 bytes as a browser sends them", BrowserBody(), 51},
                {"the same with random content bytes", RandomContentBody(), 51},
                {"512000 bytes of a 128000-byte run", LongRunBody(), 11}};
  for (const auto& body : bodies) {
    const std::string text = std::string("ScanUpload, ") + body.what + ", as text:";
    const std::string bytes = std::string("ScanUpload, ") + body.what + ", as bytes:";
    std::printf("%-61s%9.3f ms (median of %d)\n", text.c_str(), TextScanMilliseconds(body.body, body.runs), body.runs);
    std::printf("%-61s%9.3f ms (median of %d)\n", bytes.c_str(), ByteScanMilliseconds(body.body, body.runs), body.runs);
  }
  return 0;
}
