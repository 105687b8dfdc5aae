// Times the scan of an upload (the core's ScanUpload) on a request of 512000 bytes: one as a browser
// sends it, and one whose first line is a long run of one byte followed by a content of that byte,
// which a plain substring search of the delimiter takes quadratic time on. Prints medians.
#include <algorithm>
#include <chrono>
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

std::string LongRunBody() {
  std::string body = "x" + std::string(128000, '-') + "x\r\nContent-Disposition: form-data; name=\"f\"; "
                     "filename=\"run.txt\"\r\n\r\n";
  return body + std::string(kLargestBody - body.size(), '-');
}

double ScanMilliseconds(const std::string& body, int runs) {
  ByteChars chars{};
  for (std::size_t byte = 0; byte < chars.size(); ++byte) chars[byte] = static_cast<char16_t>(byte);
  const std::u16string text(body.begin() + 1, body.end());
  std::u16string firstLine;
  ScanFirstLine(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), chars, firstLine);
  const ExtensionList none;
  const UploadRules rules{none, none, 0, AsciiUpcase};
  const UploadSources sources{[&] { return static_cast<std::int32_t>(body.size()); },
                              [] { return std::u16string(u"C:\\site\\"); }, {}};
  return MedianMilliseconds(runs, [&] {
    UploadState state;
    if (!ScanUpload(text, firstLine, rules, state, sources).refusal.empty()) std::printf("scan refused\n");
  });
}

}  // namespace

int main() {
  std::printf("ScanUpload, 512000 bytes as a browser sends them:  %9.3f ms (median of 51)\n",
              ScanMilliseconds(BrowserBody(), 51));
  std::printf("ScanUpload, 512000 bytes of a 128000-byte run:     %9.3f ms (median of 11)\n",
              ScanMilliseconds(LongRunBody(), 11));
  return 0;
}
