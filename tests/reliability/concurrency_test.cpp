// Many apartments at once: eight threads, each a single-threaded apartment with objects and a
// host of its own, upload and store side by side. Every file must come out exact, no call may
// fail, and both libraries must be free to unload at the end.
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "transaction_server.h"
#include "../store/store_support.h"
#include "../upload/upload_support.h"

namespace {

using namespace upload_tests;

constexpr int kThreads = 8;
// Each round leaves one file in the thread's directory, so 500 are expected in each and 4000 in
// all.
constexpr int kRounds = 500;

// Asks the library itself whether it still has live objects. If the library is still loaded,
// LoadLibraryW returns that same module, so the answer reflects the objects made by the test. A
// library or export that cannot be found gives E_FAIL.
HRESULT CanUnloadNow(REFCLSID clsid) {
  HMODULE library = LoadLibraryW(RegisteredLibraryPath(clsid).c_str());
  if (!library) return E_FAIL;
  auto canUnload = reinterpret_cast<HRESULT(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
  // The call must come before FreeLibrary, which may unmap the code that the pointer leads to.
  HRESULT answer = canUnload ? canUnload() : E_FAIL;
  FreeLibrary(library);
  return answer;
}

// Collects failures from all threads, since the workers report here and carry on.
class Failures {
 public:
  void Add(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the first 20 messages so that a broad failure stays readable, while the count goes on.
    if (list_.size() < 20) list_.push_back(std::move(what));
    ++count_;
  }
  int Count() const { return count_; }
  // Reads the list without the lock, so call it only after the threads have been joined.
  std::string Text() const {
    std::string all;
    for (const std::string& what : list_) all += what + "\n";
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> list_;
  std::atomic<int> count_{0};
};

std::string Where(int thread, int round, const char* step) {
  return "thread " + std::to_string(thread) + " round " + std::to_string(round) + ": " + step;
}

// One thread's work: uploads into its own directory under distinct names, then stores the
// content that each upload returned as a string.
void Work(int thread, const std::wstring& directory, Failures& failures) {
  // COM is initialised per thread, and this call makes the thread a single-threaded apartment. On
  // failure there is nothing to uninitialise.
  if (FAILED(CoInitialize(nullptr))) return failures.Add(Where(thread, 0, "CoInitialize"));
  // Seeding with the thread number gives each thread its own contents, the same in every run.
  std::mt19937 random(thread);
  for (int round = 0; round < kRounds; ++round) {
    // Between 1000 and 20999 bytes.
    Bytes content(1000 + random() % 20000);
    for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
    std::string name = "t" + std::to_string(thread) + "-" + std::to_string(round) + ".bin";
    Page page(OneFile(name, content), directory + L"receive.asp");
    {
      // The inner block releases this upload object before the page gets its body for the second
      // upload.
      ComPtr<_UploadFile> upload = page.StartUpload();
      if (!upload || CallUpload(upload.Get()) != L"") failures.Add(Where(thread, round, "upload"));
      else if (ReadFileBytes(directory + WideOf(name)) != content) failures.Add(Where(thread, round, "stored bytes"));
    }
    page.SetBody(OneFile(name, content));
    ComPtr<_UploadFile> again = page.StartUpload();
    std::wstring returned;
    if (!again || UploadAsString(again.Get(), &returned) != L"") {
      failures.Add(Where(thread, round, "upload as string"));
      // Without the returned string there is nothing to store, so the round ends here.
      continue;
    }
    ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
    comframe::Variant path;
    // Success needs both an empty error text and a string in path, which is then read as the
    // stored file's name.
    if (!store || CallStore(store.Get(), OwnedText(returned), path.Get()).text != L"" || V_VT(path.Get()) != VT_BSTR) {
      failures.Add(Where(thread, round, "store"));
    } else {
      if (ReadFileBytes(Text(V_BSTR(path.Get()))) != content) failures.Add(Where(thread, round, "temporary file bytes"));
      // Deleted even when the bytes differ, so that 4000 rounds do not pile up temporary files.
      DeleteFileW(V_BSTR(path.Get()));
    }
  }
  // The COM pointers live inside the loop body, so all are released by now; releasing one after
  // this call would be invalid.
  CoUninitialize();
}

class ConcurrencyTest : public PrivateTempTest {};

TEST_F(ConcurrencyTest, EightApartmentsUploadAndStoreAtOnce) {
  std::vector<std::unique_ptr<TempDirectory>> directories;
  for (int thread = 0; thread < kThreads; ++thread) directories.push_back(std::make_unique<TempDirectory>());
  Failures failures;
  std::vector<std::thread> threads;
  // std::thread copies its arguments, so each worker owns its path, while std::ref makes all of
  // them share one Failures.
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back(Work, thread, directories[thread]->Path(), std::ref(failures));
  // Joining comes before every check below: it makes the list safe to read and guarantees that the
  // workers have released their objects.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(0, failures.Count()) << failures.Text();
  for (int thread = 0; thread < kThreads; ++thread)
    EXPECT_EQ(static_cast<std::size_t>(kRounds), FilesIn(directories[thread]->Path()).size()) << thread;
  EXPECT_EQ(S_OK, CanUnloadNow(CLSID_UploadFile)) << "no UploadFile or accumulator left alive";
  EXPECT_EQ(S_OK, CanUnloadNow(CLSID_GetUploadedFile)) << "no GetUploadedFile left alive";
}

}  // namespace
