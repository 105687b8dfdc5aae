// One of the processes of the same-name test: uploads kRounds files of one client name into one
// directory through the registered library, on the substitute host, while the others do the same.
// Arguments: the directory (without a last backslash), the client name, this process's number, and
// the file that receives one line per upload: "stored", or what the page was answered; or, in place
// of that file, "until-killed".
#include <cstdio>
#include <string>

#include "page.h"
#include "same_name_content.h"

// Until killed: the target removed and uploaded anew, round after round, so that every upload
// makes a new file under the name (the kill test).
int UploadUntilKilled(const std::wstring& directory, const std::string& name, int process) {
  using namespace testing_support;
  const std::wstring target = directory + std::wstring(name.begin(), name.end());
  if (FAILED(CoInitialize(nullptr))) return 3;
  for (int round = 0;; round = (round + 1) % same_name::kRounds) {
    DeleteFileW(target.c_str());
    Page page(MultipartBody().File("upload", name, same_name::ContentOf(process, round, same_name::kLargeExtra)).Finish(),
              directory + L"receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    if (!upload || !CallUpload(upload.Get()).empty()) return 6;
  }
}

int wmain(int argc, wchar_t** argv) {
  using namespace testing_support;
  if (argc != 5) return 2;
  const std::wstring directory = std::wstring(argv[1]) + L"\\", results = argv[4];
  const std::string name(argv[2], argv[2] + wcslen(argv[2]));
  const int process = _wtoi(argv[3]);
  if (results == L"until-killed") return UploadUntilKilled(directory, name, process);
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
