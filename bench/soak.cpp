// Leak soak: many create, capture, upload, release cycles (and store cycles, and form read and save
// cycles) in a row, with the process's working set and handle count before and after, and the
// form's temporary files. Prints the figures; fails when any grows beyond a small bound.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "QPGetUploadedFile.h"
#include "QPUploadForm.h"
#include "asp_objects.h"
#include "comframe/ownership.h"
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

long FilesIn(const std::wstring& directory) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  long files = 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

// Runs `cycle` a tenth of `count` times (once at least: the first cycle loads what every later one
// reuses) to settle the heaps, then `count` times measured; where `temporaryFolder` is given, the
// files left in it must not grow either.
bool Soak(const char* name, long count, const std::function<bool()>& cycle, const std::wstring& temporaryFolder = {}) {
  for (long i = 0; i < std::max(1L, count / 10); ++i)
    if (!cycle()) return std::printf("%s: a cycle failed during the warm-up\n", name), false;
  Usage start = Now();
  DWORD began = GetTickCount();
  for (long i = 0; i < count; ++i)
    if (!cycle()) return std::printf("%s: cycle %ld failed\n", name, i), false;
  Usage end = Now();
  long temporaryFiles = temporaryFolder.empty() ? 0 : FilesIn(temporaryFolder);
  long long grown = static_cast<long long>(end.workingSet) - static_cast<long long>(start.workingSet);
  long long privateGrown = static_cast<long long>(end.privateBytes) - static_cast<long long>(start.privateBytes);
  long handles = static_cast<long>(end.handles) - static_cast<long>(start.handles);
  bool flat = grown <= static_cast<long long>(kWorkingSetBound) &&
              privateGrown <= static_cast<long long>(kWorkingSetBound) && handles <= static_cast<long>(kHandleBound) &&
              temporaryFiles == 0;
  std::printf("%-26s %7ld cycles %6.1f s | working set %7zu -> %7zu KiB (%+lld) | private %7zu -> %7zu KiB (%+lld) | "
              "handles %4lu -> %4lu (%+ld) | temporary files left %ld | %s\n",
              name, count, (GetTickCount() - began) / 1000.0, static_cast<std::size_t>(start.workingSet / 1024),
              static_cast<std::size_t>(end.workingSet / 1024), grown / 1024,
              static_cast<std::size_t>(start.privateBytes / 1024), static_cast<std::size_t>(end.privateBytes / 1024), privateGrown / 1024, start.handles,
              end.handles, handles, temporaryFiles, flat ? "flat" : "GROWS");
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

    // A tenth as many form cycles: each reads three files and saves the first and the last; the
    // form removes the temporary file of the one not saved.
    TempDirectory temporary, saved;
    const char boundary[] = "----SoakFormBoundary";
    Bytes form = MultipartBody(boundary).Field("comment", "soak").File("a", "a.bin", Bytes(content.begin(), content.begin() + 3000))
                     .File("b", "b.bin", Bytes(content.begin(), content.begin() + 2000))
                     .File("c", "c.bin", Bytes(content.begin(), content.begin() + 1000)).Finish();
    flat &= Soak("Form (Read + 2 SaveIn)", count / 10, [&] {
      host::HostSettings settings;
      settings.body = form;
      settings.consumeBody = true;
      settings.serverVariables[L"CONTENT_TYPE"] = L"multipart/form-data; boundary=----SoakFormBoundary";
      host::HostContext request = host::MakeContext(std::move(settings));
      ComPtr<IUploadForm> reader;
      if (FAILED(CoCreateInstance(CLSID_Form, nullptr, CLSCTX_INPROC_SERVER, IID_IUploadForm,
                                  reinterpret_cast<void**>(reader.GetAddressOf()))))
        return false;
      comframe::Bstr folder = BstrOf(temporary.Path());
      if (FAILED(reader->put_TempFolder(folder.Get())) || FAILED(reader->OnStartPage(request.context.Get())) ||
          FAILED(reader->Read()))
        return false;
      comframe::Variant where = OwnedText(saved.Path());
      VARIANT overwrite = BooleanVariant(true);
      for (LONG index : {1, 3}) {
        comframe::Variant key(index), file;
        comframe::Bstr name;
        if (FAILED(reader->Files(*key.Get(), file.Put())) || V_VT(file.Get()) != VT_DISPATCH) return false;
        ComPtr<IUploadedFile> uploaded;
        if (FAILED(V_DISPATCH(file.Get())->QueryInterface(IID_IUploadedFile, reinterpret_cast<void**>(uploaded.GetAddressOf()))) ||
            FAILED(uploaded->SaveIn(*where.Get(), overwrite, name.Put())))
          return false;
      }
      return SUCCEEDED(reader->OnEndPage());
    }, temporary.Path());
  }
  CoUninitialize();
  return flat ? 0 : 1;
}
