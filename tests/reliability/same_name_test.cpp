// Uploads of one name at once, from several processes (as several web-server workers would send
// them): every upload is either stored whole or answered with the error fragment, a file that
// nobody is writing is always one upload's whole content, and no temporary file is left behind.
#include <atomic>
#include <cstring>
#include <map>
#include <random>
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

// Looks at one name as fast as it can without opening it (as a directory listing or a web server's
// check of the file would) and, when it can, reads it: a file under the name that is empty, or
// shorter or other than one whole upload, is counted.
class Poller {
 public:
  explicit Poller(std::wstring target) : target_(std::move(target)), thread_([this] { Poll(); }) {}
  ~Poller() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Seen() const { return seen_; }
  int Partial() const { return partial_; }

 private:
  void Poll() {
    while (!stop_) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesExW(target_.c_str(), GetFileExInfoStandard, &data)) {
        ++seen_;
        if (data.nFileSizeHigh == 0 && data.nFileSizeLow < same_name::kHeaderSize) ++partial_;
        else if (++looks_ % 16 == 0 && !WholeOrHeld()) ++partial_;
      }
      Sleep(0);
    }
  }
  // Read while no one is writing: the writer's open refuses others.
  bool WholeOrHeld() {
    HANDLE file = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    Bytes bytes(GetFileSize(file, nullptr));
    DWORD read = 0;
    const BOOL ok = bytes.empty() || ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    return ok && read == bytes.size() && same_name::IsWholeUpload(bytes);
  }

  std::wstring target_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0}, partial_{0};
  int looks_ = 0;
  std::thread thread_;
};

// An uploader killed (TerminateProcess: no code of its runs after it) at random moments while it
// uploads new files of one name over and over: the name never shows a partial or empty file,
// neither while the uploads run nor after a kill. A kill may leave a temporary file of another name.
TEST_F(SameNameTest, AKilledUploadNeverLeavesAPartialOrEmptyFileUnderItsName) {
  constexpr int kKills = 20;
  TempDirectory target;
  const std::wstring name = L"a.jpg";
  std::mt19937 random(23);
  int afterKill = 0, strandedTemporaries = 0;
  Poller poller(target.Path() + name);
  for (int kill = 0; kill < kKills; ++kill) {
    HANDLE process = StartUploader(target.Path(), name, kill % same_name::kProcesses, L"until-killed");
    ASSERT_NE(nullptr, process) << GetLastError();
    // Past the start of the process and of COM, then somewhere among the uploads.
    Sleep(250 + random() % 200);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process, &status);
    EXPECT_EQ(STILL_ACTIVE, status) << "the uploader stopped by itself: " << status;
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 60000);
    CloseHandle(process);
    if (FileExists(target.Path() + name)) {
      ++afterKill;
      EXPECT_TRUE(same_name::IsWholeUpload(ReadFileBytes(target.Path() + name))) << "after kill " << kill;
    }
    for (const std::wstring& left : FilesIn(target.Path())) {
      if (left == name) continue;
      EXPECT_EQ(0u, left.rfind(L"qpu", 0)) << std::string(left.begin(), left.end());
      DeleteFileW((target.Path() + left).c_str());
      ++strandedTemporaries;
    }
  }
  poller.Stop();
  EXPECT_EQ(0, poller.Partial()) << "of " << poller.Seen() << " sightings of the name";
  EXPECT_GT(poller.Seen(), 0) << "the uploads ran";
  std::printf("%d kills: the name seen %d times, %d of them partial or empty; present after %d kills; %d temporary "
              "files stranded by kills\n", kKills, poller.Seen(), poller.Partial(), afterKill, strandedTemporaries);
}

}  // namespace
