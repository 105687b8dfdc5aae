// Leak soak: many create, capture, upload, release cycles (and store cycles) in a row, with the
// process's working set and handle count before and after. Prints the figures; fails when either
// grows beyond a small bound.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "QPGetUploadedFile.h"
#include "page.h"

using namespace testing_support;

namespace {

constexpr SIZE_T kWorkingSetBound = 8u << 20;  // bytes of growth allowed after the warm-up
constexpr DWORD kHandleBound = 16;

struct Usage {
  SIZE_T workingSet = 0;
  SIZE_T privateBytes = 0;
  DWORD handles = 0;
};

// The handle count; where the system does not keep one (Wine answers 0), the value of the next
// new handle, which a leaked handle pushes up since the lowest free slot is taken first.
DWORD HandleFigure() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(probe);
  return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(probe) / 4);
}

Usage Now() {
  Usage usage;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  usage.workingSet = counters.WorkingSetSize;
  usage.privateBytes = counters.PagefileUsage;
  usage.handles = HandleFigure();
  return usage;
}

// Runs `cycle` a tenth of `count` times to settle the heaps, then `count` times measured.
bool Soak(const char* name, long count, const std::function<bool()>& cycle) {
  for (long i = 0; i < count / 10; ++i)
    if (!cycle()) return std::printf("%s: a cycle failed during the warm-up\n", name), false;
  Usage start = Now();
  DWORD began = GetTickCount();
  for (long i = 0; i < count; ++i)
    if (!cycle()) return std::printf("%s: cycle %ld failed\n", name, i), false;
  Usage end = Now();
  long long grown = static_cast<long long>(end.workingSet) - static_cast<long long>(start.workingSet);
  long long privateGrown = static_cast<long long>(end.privateBytes) - static_cast<long long>(start.privateBytes);
  long handles = static_cast<long>(end.handles) - static_cast<long>(start.handles);
  bool flat = grown <= static_cast<long long>(kWorkingSetBound) &&
              privateGrown <= static_cast<long long>(kWorkingSetBound) && handles <= static_cast<long>(kHandleBound);
  std::printf("%-26s %7ld cycles %6.1f s | working set %7zu -> %7zu KiB (%+lld) | private %7zu -> %7zu KiB (%+lld) | "
              "handles %4lu -> %4lu (%+ld) | %s\n",
              name, count, (GetTickCount() - began) / 1000.0, static_cast<std::size_t>(start.workingSet / 1024),
              static_cast<std::size_t>(end.workingSet / 1024), grown / 1024,
              static_cast<std::size_t>(start.privateBytes / 1024), static_cast<std::size_t>(end.privateBytes / 1024), privateGrown / 1024, start.handles,
              end.handles, handles, flat ? "flat" : "GROWS");
  return flat;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 100000;
  if (FAILED(CoInitialize(nullptr))) return 2;
  bool flat = true;
  {
    TempDirectory directory;
    Bytes content(20000);
    for (std::size_t at = 0; at < content.size(); ++at) content[at] = static_cast<std::uint8_t>(at * 7);
    Bytes body = MultipartBody().Field("comment", "soak").File("upload", "soak.bin", content).Finish();
    const std::wstring page = directory.Path() + L"receive.asp";

    flat &= Soak("upload (capture + store)", count, [&] {
      Page request(body, page);
      ComPtr<_UploadFile> upload = request.StartUpload();
      return upload && CallUpload(upload.Get()) == L"";
    });

    std::wstring data(content.begin(), content.end());
    flat &= Soak("GetUploadFile", count, [&] {
      ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
      if (!store) return false;
      VARIANT text;
      V_VT(&text) = VT_BSTR;
      V_BSTR(&text) = SysAllocStringLen(data.data(), static_cast<UINT>(data.size()));
      VARIANT path;
      VariantInit(&path);
      BSTR result = nullptr;
      bool stored = SUCCEEDED(store->GetUploadFile(text, &path, &result)) && SysStringLen(result) == 0 &&
                    V_VT(&path) == VT_BSTR && DeleteFileW(V_BSTR(&path));
      SysFreeString(result);
      VariantClear(&path);
      VariantClear(&text);
      return stored;
    });
  }
  CoUninitialize();
  return flat ? 0 : 1;
}
