// One of the processes of the same-name test: uploads kRounds files of one client name into one
// directory through the registered library, on the substitute host, while the others do the same.
// Arguments: the directory (without a last backslash), the client name, this process's number, and
// the file that receives one line per upload: "stored", or what the page was answered.
#include <cstdio>
#include <string>

#include "page.h"
#include "same_name_content.h"

int wmain(int argc, wchar_t** argv) {
  using namespace testing_support;
  if (argc != 5) return 2;
  const std::wstring directory = std::wstring(argv[1]) + L"\\", results = argv[4];
  const std::string name(argv[2], argv[2] + wcslen(argv[2]));
  const int process = _wtoi(argv[3]);
  if (FAILED(CoInitialize(nullptr))) return 3;
  std::wstring lines;
  for (int round = 0; round < same_name::kRounds; ++round) {
    Page page(MultipartBody().File("upload", name, same_name::ContentOf(process, round)).Finish(),
              directory + L"receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    const std::wstring answer = upload ? CallUpload(upload.Get()) : L"no object";
    lines += (answer.empty() ? L"stored" : answer) + L"\n";
  }
  CoUninitialize();
  HANDLE file = CreateFileW(results.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, lines.data(), static_cast<DWORD>(lines.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 5;
}
