// Uploads of one name at once, from several processes (as several web-server workers would send
// them): every upload is either stored whole or answered with the error fragment, a file that
// nobody is writing is always one upload's whole content, and no temporary file is left behind.
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "../upload/upload_support.h"
#include "same_name_content.h"

namespace {

using namespace upload_tests;

std::wstring ProgramBesideThis(const wchar_t* name) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path = own;
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

HANDLE StartUploader(const std::wstring& directory, const std::wstring& name, int process, const std::wstring& results) {
  // Without its last backslash, which would escape the closing quote.
  const std::wstring folder = directory.substr(0, directory.size() - 1);
  std::wstring line = L"\"" + ProgramBesideThis(L"same_name_uploader.exe") + L"\" \"" + folder + L"\" \"" + name +
                      L"\" " + std::to_wstring(process) + L" \"" + results + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return nullptr;
  CloseHandle(started.hThread);
  return started.hProcess;
}

std::vector<std::wstring> LinesOf(const std::wstring& path) {
  const Bytes bytes = ReadFileBytes(path);
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  std::vector<std::wstring> lines;
  for (std::size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Reads the target whenever no one is writing it (the open refuses while a writer holds it) and
// counts the reads that were not one upload's whole content.
class Watcher {
 public:
  explicit Watcher(std::wstring target) : target_(std::move(target)), thread_([this] { Watch(); }) {}
  ~Watcher() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Reads() const { return reads_; }
  int Torn() const { return torn_; }

 private:
  void Watch() {
    while (!stop_) {
      HANDLE file = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        Bytes bytes(GetFileSize(file, nullptr));
        DWORD read = 0;
        const BOOL ok = bytes.empty() || ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(file);
        ++reads_;
        if (!ok || read != bytes.size() || !same_name::IsWholeUpload(bytes)) ++torn_;
      }
      Sleep(2);
    }
  }

  std::wstring target_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0}, torn_{0};
  std::thread thread_;
};

class SameNameTest : public ComTest {};

TEST_F(SameNameTest, UploadsOfOneNameFromManyProcessesAreEachWholeOrRefused) {
  TempDirectory target, results;
  const std::wstring name = L"report.bin";
  std::vector<HANDLE> processes;
  {
    Watcher watcher(target.Path() + name);
    for (int process = 0; process < same_name::kProcesses; ++process) {
      HANDLE started = StartUploader(target.Path(), name, process, results.Path() + std::to_wstring(process) + L".txt");
      ASSERT_NE(nullptr, started) << GetLastError();
      processes.push_back(started);
    }
    for (HANDLE process : processes) {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 600000));
      DWORD status = 1;
      GetExitCodeProcess(process, &status);
      EXPECT_EQ(0u, status);
      CloseHandle(process);
    }
    watcher.Stop();
    EXPECT_EQ(0, watcher.Torn()) << "of " << watcher.Reads() << " reads while the uploads ran";
  }

  std::map<std::wstring, int> answers;
  int stored = 0;
  for (int process = 0; process < same_name::kProcesses; ++process) {
    const std::vector<std::wstring> lines = LinesOf(results.Path() + std::to_wstring(process) + L".txt");
    EXPECT_EQ(static_cast<std::size_t>(same_name::kRounds), lines.size()) << "process " << process;
    for (const std::wstring& line : lines) {
      if (line == L"stored") {
        ++stored;
        continue;
      }
      EXPECT_TRUE(IsEscapedErrorFragment(line));
      ++answers[line];
    }
  }
  // Another upload holds the target only for a moment, which the final move waits out: before it
  // did, about one upload in six was answered "Permission denied".
  const int total = same_name::kProcesses * same_name::kRounds;
  EXPECT_LE(total - stored, total / 100) << "uploads refused only because another one was moving in";
  EXPECT_EQ(std::vector<std::wstring>{name}, FilesIn(target.Path())) << "no temporary file is left";
  EXPECT_TRUE(same_name::IsWholeUpload(ReadFileBytes(target.Path() + name))) << "the last file is one whole upload";
  std::printf("%d uploads of one name from %d processes: %d stored, %d refused\n", total, same_name::kProcesses,
              stored, total - stored);
  for (const auto& [answer, count] : answers) std::printf("  %d x %ls\n", count, answer.c_str());
}

}  // namespace
