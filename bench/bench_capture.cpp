// Times the capture of a 512000-byte body (Initialise: TotalBytes, BinaryRead, the first line and
// one accumulator append per byte), beside copying the same bytes once, and a whole upload and a
// field lookup on such a body. Prints medians.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "page.h"

namespace {

using namespace testing_support;

// Answers the performance counter in seconds. Only the difference between two calls means
// anything; the counter's frequency is fixed while the system runs, so it is read once.
double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Times each call of work on its own and takes the middle of the sorted times, so that a few
// interrupted runs don't shift the figure: 201 runs give index 100. runs must be at least 1.
double MedianMilliseconds(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    double start = Seconds();
    work();
    times.push_back((Seconds() - start) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

Bytes LargestBody() {
  // A fixed seed gives the same content on each run of the benchmark.
  std::mt19937 random(12345);
  // The same form with an empty file measures the framing alone; the content then fills what is
  // left of 512000 bytes. Framing of 300 bytes, say, would leave 511700 for the content.
  Bytes empty = MultipartBody().Field("comment", "hello").File("f", "C:\\data\\blob.bin", {}).Finish();
  Bytes content(512000 - empty.size());
  for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
  Bytes body = MultipartBody().Field("comment", "hello").File("f", "C:\\data\\blob.bin", content).Finish();
  if (body.size() != 512000) std::printf("body is %zu bytes\n", body.size());
  return body;
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  {
    // This inner block ends before CoUninitialize, so upload releases its object while COM is
    // still initialised.
    Bytes body = LargestBody();
    TempDirectory directory;
    Page page(body, directory.Path() + L"receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();

    std::vector<std::uint8_t> copy(body.size());
    double copyMs = MedianMilliseconds(201, [&] { std::memcpy(copy.data(), body.data(), body.size()); });
    // One object is captured again and again, so its creation stays out of this figure.
    double captureMs = MedianMilliseconds(51, [&] {
      if (!CallInitialise(upload.Get()).empty()) std::printf("capture failed\n");
    });
    double fieldMs = MedianMilliseconds(51, [&] {
      VARIANT name = TextVariant(L"comment"), value;
      VariantInit(&value);
      upload->RequestField(&name, &value);
      VariantClear(&name);
      VariantClear(&value);
    });
    // Here each run pays for a new object, its start and its release as well.
    double uploadMs = MedianMilliseconds(21, [&] {
      ComPtr<_UploadFile> fresh = page.StartUpload();
      if (!CallUpload(fresh.Get()).empty()) std::printf("upload failed\n");
    });

    std::printf("body: %zu bytes\n", body.size());
    std::printf("copy of the body (memcpy):           %9.3f ms (median of 201)\n", copyMs);
    std::printf("Initialise (capture of the body):    %9.3f ms (median of 51)\n", captureMs);
    std::printf("RequestField on the captured body:   %9.3f ms (median of 51)\n", fieldMs);
    std::printf("UploadFile to disk, new object:      %9.3f ms (median of 21)\n", uploadMs);
  }
  CoUninitialize();
  return 0;
}
