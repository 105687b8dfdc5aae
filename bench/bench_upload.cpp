// Our figures for each body of the case list, in process, through the virtual table on the
// substitute host, beside the floor of the same work measured in the same run:
//   bench_upload times CASES.tsv OUTPUT_DIR [BUDGET_MS]   one RESULT line per figure (one round)
//   bench_upload memory CASES.tsv OUTPUT_DIR              the peak of one upload, and 10,000 objects in a row
//   bench_upload scaling CASES.tsv OUTPUT_DIR             uploads per second with 1, 2, 4, 8 and again 1 apartments
//   bench_upload processes CASES.tsv OUTPUT_DIR           the same with processes of one apartment each
//   bench_upload roundtrip                                one call into Wine's server: CloseHandle of a new handle
// Every figure whose work writes a file checks that file against the expected content. Whatever a
// figure leaves behind (the stored file) is removed outside its clock, as in every peer.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page.h"
#include "peak_memory.h"

namespace {

using namespace testing_support;

struct Case {
  std::string name, contentType;
  Bytes body, content;
  bool oursMayRefuse = false;  // a refusal (no file) is right too
  std::string field;
  Bytes fieldValue;
  bool sizeOnly = false;  // a case of the cost by size: the main figure and the floor only
};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A Unix path as Wine's drive Z: shows it.
std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = L"Z:" + Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

Bytes ReadAll(const std::string& unixPath) { return ReadFileBytes(WindowsPath(unixPath)); }

std::vector<Case> ReadCases(const std::string& list) {
  std::vector<Case> cases;
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream row(line);
    for (std::string column; std::getline(row, column, '\t');) columns.push_back(column);
    if (columns.size() < 8) continue;
    cases.push_back(Case{columns[0], columns[1], ReadAll(columns[2]), ReadAll(columns[3]), columns[4] != "file",
                         columns[5], ReadAll(columns[6]), columns[7] == "size"});
  }
  return cases;
}

double Milliseconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Per operation, in milliseconds. Each figure runs for about its time budget, at least 5 and at
// most 200 times after a warm-up, as every peer does.
int budgetMs = 3000;

class Timings {
 public:
  static Timings Of(const std::function<void()>& operation) {
    return OfTimed([&] { return Milliseconds(operation); });
  }
  // With the parts of each operation that are not to be timed outside the clock.
  static Timings OfTimed(const std::function<double()>& operation) {
    using Clock = std::chrono::steady_clock;
    for (int warm = 0; warm < 5; ++warm) operation();
    Timings timings;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(budgetMs);
    while (timings.times_.size() < 5 || (timings.times_.size() < 200 && Clock::now() < end))
      timings.times_.push_back(operation());
    std::sort(timings.times_.begin(), timings.times_.end());
    return timings;
  }
  double Median() const { return times_[times_.size() / 2]; }
  double P99() const { return times_[std::min(times_.size() - 1, (times_.size() * 99 + 99) / 100 - 1)]; }
  std::size_t Runs() const { return times_.size(); }

 private:
  std::vector<double> times_;
};


void Report(const Case& input, const char* figure, const Timings& timings, const std::string& status) {
  std::printf("RESULT\t%s\t%s\t%.4f\t%.4f\t%zu\t%s\n", input.name.c_str(), figure, timings.Median(), timings.P99(),
              timings.Runs(), status.c_str());
  std::fflush(stdout);
}

bool failed = false;

std::string Verdict(bool right, const std::string& wrong) {
  if (right) return "ok";
  failed = true;
  return "WRONG: " + wrong;
}

// Bytes as the system's code page turns them into text.
std::wstring TextOfBytes(const Bytes& bytes) {
  int length = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring converted(length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                      converted.data(), length);
  return converted;
}

// Ends with CR LF or not: the store may end the data's line.
bool SameStoredData(const Bytes& stored, const Bytes& expected) {
  if (stored == expected) return true;
  return stored.size() == expected.size() + 2 && std::equal(expected.begin(), expected.end(), stored.begin()) &&
         stored[stored.size() - 2] == '\r' && stored.back() == '\n';
}

// The floor's file: new (the caller removed the last one), one write, closed.
void WriteNew(const std::wstring& path, const std::uint8_t* data, std::size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
}

// The same file written under a temporary name beside it and then named through its open handle,
// never replacing: what a store of a new target does, so that the name never shows a partial file.
void WriteNewThenName(const std::wstring& temporary, const std::wstring& path, const std::uint8_t* data, std::size_t size) {
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::copy(path.begin(), path.end(), rename->FileName);
  SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
  CloseHandle(file);
}

std::optional<CLSID> StoreClass() {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(L"QPGetUploadFile.GetUploadedFile", &clsid))) return std::nullopt;
  return clsid;
}

// GetUploadFile(vFileData, strFilePathName, result) of the store's dual interface, called through
// its virtual table at the slot its type information gives (the store's header is not needed).
class StoreMethod {
 public:
  static std::optional<StoreMethod> Of(IDispatch* store) {
    ComPtr<ITypeInfo> dispatchInfo, info;
    HREFTYPE dual = 0;
    if (FAILED(store->GetTypeInfo(0, 0, dispatchInfo.GetAddressOf())) ||
        FAILED(dispatchInfo->GetRefTypeOfImplType(-1, &dual)) ||
        FAILED(dispatchInfo->GetRefTypeInfo(dual, info.GetAddressOf())))
      return std::nullopt;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return std::nullopt;
    const IID iid = attributes->guid;
    const WORD functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (WORD index = 0; index < functions; ++index) {
      FUNCDESC* function = nullptr;
      if (FAILED(info->GetFuncDesc(index, &function))) continue;
      BSTR name = nullptr;
      info->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr);
      const bool wanted = name && std::wstring(name) == L"GetUploadFile";
      const SHORT slot = static_cast<SHORT>(function->oVft / static_cast<SHORT>(sizeof(void*)));
      SysFreeString(name);
      info->ReleaseFuncDesc(function);
      if (!wanted) continue;
      StoreMethod method;
      if (FAILED(store->QueryInterface(iid, reinterpret_cast<void**>(method.object_.GetAddressOf())))) return std::nullopt;
      method.call_ = reinterpret_cast<Call>((*reinterpret_cast<void***>(method.object_.Get()))[slot]);
      return method;
    }
    return std::nullopt;
  }
  HRESULT operator()(const VARIANT& data, VARIANT* path, BSTR* result) const {
    return call_(object_.Get(), data, path, result);
  }

 private:
  using Call = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, VARIANT, VARIANT*, BSTR*);
  ComPtr<IUnknown> object_;
  Call call_ = nullptr;
};

// UploadFile(True, content) on a new object, then GetUploadFile(content, path) on a new store.
double StringThenStore(Page& page, REFCLSID storeClass, std::wstring& storedPath, std::wstring& answer) {
  ComPtr<_UploadFile> upload = page.StartUpload();
  ComPtr<IDispatch> store;
  CoCreateInstance(storeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                   reinterpret_cast<void**>(store.GetAddressOf()));
  std::optional<StoreMethod> getUploadFile = StoreMethod::Of(store.Get());
  if (!getUploadFile) {
    answer = L"GetUploadFile not found in the store's type information";
    return 0;
  }
  VARIANT content, path;
  VariantInit(&content);
  VariantInit(&path);
  BSTR result = nullptr;
  double ms = Milliseconds([&] {
    answer = CallUpload(upload.Get(), true, &content);
    (*getUploadFile)(content, &path, &result);
  });
  if (answer.empty()) answer = result ? result : L"";
  storedPath = TextOf(path);
  SysFreeString(result);
  VariantClear(&content);
  VariantClear(&path);
  return ms;
}

void UploadOnce(Page& page) {
  ComPtr<_UploadFile> upload = page.StartUpload();
  CallUpload(upload.Get());
}

const char kMain[] = "UploadFile on a new object, creation included (ours, main)";
const char kFloor[] = "floor: body copied into a warm buffer + new file created, written, closed";
const char kTrivialFloor[] = "floor + trivial COM object created and released";
const wchar_t kTrivialProgId[] = L"QPBench.TrivialObject";

// What every component pays as a page creates it: the ProgID looked up, the object made through
// the COM runtime and let go. The object itself does nothing.
bool CreateTrivialObject() {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(kTrivialProgId, &clsid))) return false;
  IUnknown* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object))))
    return false;
  object->Release();
  return true;
}

void NotBuilt(const Case& input, const char* figure) {
  std::printf("RESULT\t%s\t%s\t-\t-\t0\tnot built: QPBench.TrivialObject is not registered\n", input.name.c_str(),
              figure);
}

// The fair floor of the same work: the body copied into a buffer that is reused (and so warm),
// and a new file of the content created, written with one write and closed.
void TimeFloor(const Case& input, const std::wstring& output) {
  const std::wstring floorFile = output + L"floor.bin";
  Bytes warm(input.body.size());
  auto copy = [&] { std::memcpy(warm.data(), input.body.data(), input.body.size()); };
  auto write = [&] { WriteNew(floorFile, input.content.data(), input.content.size()); };
  Timings both = Timings::OfTimed([&] {
    DeleteFileW(floorFile.c_str());
    return Milliseconds([&] { copy(); write(); });
  });
  Report(input, kFloor, both, Verdict(ReadFileBytes(floorFile) == input.content, "floor file differs"));
  if (CreateTrivialObject()) {
    bool created = true;
    Timings trivial = Timings::OfTimed([&] {
      DeleteFileW(floorFile.c_str());
      return Milliseconds([&] {
        created = CreateTrivialObject() && created;
        copy();
        write();
      });
    });
    Report(input, kTrivialFloor, trivial,
           Verdict(created && ReadFileBytes(floorFile) == input.content, "floor file differs or no object"));
    if (!input.sizeOnly)
      Report(input, "  trivial COM object created and released alone", Timings::Of([&] { CreateTrivialObject(); }), "ok");
  } else {
    NotBuilt(input, kTrivialFloor);
  }
  if (input.sizeOnly) return DeleteFileW(floorFile.c_str()), void();
  Report(input, "  floor: the copy into the warm buffer alone", Timings::Of(copy), "ok");
  Report(input, "  floor: the new file alone", Timings::OfTimed([&] {
           DeleteFileW(floorFile.c_str());
           return Milliseconds(write);
         }),
         "ok");
  Report(input, "  floor: the new file under a temporary name, then named through its handle", Timings::OfTimed([&] {
           DeleteFileW(floorFile.c_str());
           return Milliseconds([&] {
             WriteNewThenName(output + L"floor.tmp", floorFile, input.content.data(), input.content.size());
           });
         }),
         Verdict(ReadFileBytes(floorFile) == input.content, "named file differs"));
  DeleteFileW(floorFile.c_str());
}

void TimeCase(const Case& input, const std::wstring& output) {
  const std::wstring stored = output + L"photo.jpg";
  Page page(input.body, output + L"receive.asp");

  // As a page pays it: Server.CreateObject's creation and OnStartPage, the upload, the release.
  std::wstring answer;
  Timings upload = Timings::OfTimed([&] {
    DeleteFileW(stored.c_str());
    return Milliseconds([&] {
      ComPtr<_UploadFile> fresh = page.StartUpload();
      answer = CallUpload(fresh.Get());
    });
  });
  const bool refused = input.oursMayRefuse && !answer.empty() && !FileExists(stored);
  Report(input, kMain, upload,
         refused ? "refused" : Verdict(answer.empty() && ReadFileBytes(stored) == input.content, "stored file differs"));
  TimeFloor(input, output);
  if (input.sizeOnly) return DeleteFileW(stored.c_str()), void();

  Timings alone = Timings::OfTimed([&] {
    DeleteFileW(stored.c_str());
    ComPtr<_UploadFile> fresh = page.StartUpload();
    return Milliseconds([&] { answer = CallUpload(fresh.Get()); });
  });
  Report(input, "  UploadFile alone (object made and started outside the clock)", alone,
         refused ? "refused" : Verdict(answer.empty() && ReadFileBytes(stored) == input.content, "stored file differs"));

  Report(input, "  create + OnStartPage + release", Timings::Of([&] { page.StartUpload(); }), "ok");

  Timings initialise = Timings::OfTimed([&] {
    ComPtr<_UploadFile> fresh = page.StartUpload();
    return Milliseconds([&] { answer = CallInitialise(fresh.Get()); });
  });
  Report(input, "  Initialise alone", initialise, Verdict(answer.empty(), "capture failed"));

  ComPtr<_UploadFile> captured = page.StartUpload();
  CallInitialise(captured.Get());
  std::wstring value;
  Timings field = Timings::Of([&] {
    VARIANT name = TextVariant(Wide(input.field).c_str()), result;
    VariantInit(&result);
    captured->RequestField(&name, &result);
    value = TextOf(result);
    VariantClear(&name);
    VariantClear(&result);
  });
  Report(input, "  RequestField on a captured object", field,
         Verdict(value == TextOfBytes(input.fieldValue), "field value differs"));

  if (std::optional<CLSID> store = StoreClass(); store && !refused) {
    std::wstring storedPath;
    Bytes storedBytes;
    Timings stringStore = Timings::OfTimed([&] {
      double ms = StringThenStore(page, *store, storedPath, answer);
      storedBytes = ReadFileBytes(storedPath);
      DeleteFileW(storedPath.c_str());
      return ms;
    });
    Report(input, "  UploadFile as string, then GetUploadFile", stringStore,
           Verdict(answer.empty() && SameStoredData(storedBytes, input.content), "stored data differs"));
  } else if (!store) {
    std::printf("RESULT\t%s\t  UploadFile as string, then GetUploadFile\t-\t-\t0\tnot built: "
                "QPGetUploadFile.GetUploadedFile is not registered\n", input.name.c_str());
  }
  DeleteFileW(stored.c_str());
}

constexpr auto kRun = std::chrono::milliseconds(1500);

void WarmUp(Page& page, const std::wstring& stored) {
  for (int warm = 0; warm < 5; ++warm) {
    DeleteFileW(stored.c_str());
    UploadOnce(page);
  }
}

// Uploads one after the other for kRun; `right` says whether every one stored the content.
long UploadsFor(Page& page, const Case& input, const std::wstring& stored, char& right) {
  const auto end = std::chrono::steady_clock::now() + kRun;
  bool allStored = true;
  long count = 0;
  while (std::chrono::steady_clock::now() < end) {
    DeleteFileW(stored.c_str());
    ComPtr<_UploadFile> upload = page.StartUpload();
    allStored = CallUpload(upload.Get()).empty() && allStored;
    ++count;
  }
  right = allStored && ReadFileBytes(stored) == input.content;
  return count;
}

// Uploads per second with `apartments` threads, each its own apartment with its own host, objects
// and target directory, all started together and run for the same time.
void TimeApartments(const Case& input, const std::wstring& output, int apartments) {
  std::vector<long> counts(apartments, 0);
  std::vector<char> right(apartments, 0);  // one byte each: threads write their own
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int index = 0; index < apartments; ++index) {
    threads.emplace_back([&, index] {
      CoInitialize(nullptr);
      {
        const std::wstring directory = output + L"apartment" + std::to_wstring(index) + L"\\";
        CreateDirectoryW(directory.c_str(), nullptr);
        const std::wstring stored = directory + L"photo.jpg";
        Page page(input.body, directory + L"receive.asp");
        WarmUp(page, stored);
        ++ready;
        while (!go) std::this_thread::yield();
        counts[index] = UploadsFor(page, input, stored, right[index]);
        DeleteFileW(stored.c_str());
        RemoveDirectoryW(directory.c_str());
      }
      CoUninitialize();
    });
  }
  while (ready < apartments) std::this_thread::yield();
  go = true;
  for (std::thread& thread : threads) thread.join();
  long total = 0;
  bool allRight = true;
  for (int index = 0; index < apartments; ++index) {
    total += counts[index];
    allRight = allRight && right[index];
  }
  const double seconds = std::chrono::duration<double>(kRun).count();
  std::printf("SCALING\t%d\t%ld\t%.1f\t%.0f\t%s\n", apartments, total, seconds, total / seconds,
              Verdict(allRight, "an upload failed or stored wrong bytes").c_str());
  std::fflush(stdout);
}

// The same with `processes` processes of one apartment each, on the one Wine server of the prefix:
// each is this program as `worker`, started together through a named event once all are warm.
// A worker's exit code is its number of uploads, or kWorkerWrong.
constexpr DWORD kWorkerWrong = 0xFFFFFFF0;

std::wstring EventName(const wchar_t* what) {
  return std::wstring(L"Local\\QPBench") + what + std::to_wstring(GetCurrentProcessId());
}

int RunWorker(const Case& input, const std::wstring& output, const std::wstring& ready, const std::wstring& go) {
  CreateDirectoryW(output.c_str(), nullptr);
  const std::wstring stored = output + L"photo.jpg";
  char right = 0;
  long count = 0;
  {
    Page page(input.body, output + L"receive.asp");
    WarmUp(page, stored);
    HANDLE readySemaphore = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, ready.c_str());
    HANDLE goEvent = OpenEventW(SYNCHRONIZE, FALSE, go.c_str());
    if (!readySemaphore || !goEvent) return static_cast<int>(kWorkerWrong);
    ReleaseSemaphore(readySemaphore, 1, nullptr);
    WaitForSingleObject(goEvent, INFINITE);
    count = UploadsFor(page, input, stored, right);
    CloseHandle(readySemaphore);
    CloseHandle(goEvent);
  }
  DeleteFileW(stored.c_str());
  RemoveDirectoryW(output.c_str());
  return right ? static_cast<int>(count) : static_cast<int>(kWorkerWrong);
}

void TimeProcesses(const std::string& cases, const std::string& output, int processes) {
  const std::wstring readyName = EventName(L"Ready"), goName = EventName(L"Go");
  HANDLE ready = CreateSemaphoreW(nullptr, 0, processes, readyName.c_str());
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, goName.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<PROCESS_INFORMATION> started;
  for (int index = 0; index < processes; ++index) {
    std::wstring line = L"\"" + std::wstring(self) + L"\" worker \"" + Wide(cases) + L"\" \"" + Wide(output) +
                        L"/process" + std::to_wstring(index) + L"\" " + readyName + L" " + goName;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      started.push_back(process);
  }
  bool allRight = static_cast<int>(started.size()) == processes;
  for (std::size_t index = 0; index < started.size(); ++index) {
    HANDLE waits[] = {ready, started[index].hProcess};  // a worker that ends before it is ready failed
    if (WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) allRight = false;
  }
  SetEvent(go);
  long total = 0;
  for (PROCESS_INFORMATION& process : started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kWorkerWrong;
    GetExitCodeProcess(process.hProcess, &code);
    if (code == kWorkerWrong) allRight = false; else total += static_cast<long>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(ready);
  CloseHandle(go);
  const double seconds = std::chrono::duration<double>(kRun).count();
  std::printf("PROCESSES\t%d\t%ld\t%.1f\t%.0f\t%s\n", processes, total, seconds, total / seconds,
              Verdict(allRight, "a worker failed or stored wrong bytes").c_str());
  std::fflush(stdout);
}

// One call into Wine's server, as every file and registry call makes: CloseHandle of a handle
// just made (its making outside the clock). The median of 2,000, in milliseconds.
void TimeRoundTrip() {
  std::vector<double> times;
  for (int run = 0; run < 2100; ++run) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const double ms = Milliseconds([&] { CloseHandle(event); });
    if (run >= 100) times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("ROUNDTRIP\t%.4f\t%zu\n", times[times.size() / 2], times.size());
}

// Working set and handle count of this process, as the system reports them.
struct Footprint {
  SIZE_T workingSet = 0, peak = 0;
  DWORD handles = 0;
};

// The handles of this process in the system's handle table (Wine's GetProcessHandleCount answers 0).
DWORD HandleCount() {
  struct Entry {
    ULONG ownerPid;
    BYTE objectType, flags;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  struct Table {
    ULONG count;
    Entry entries[1];
  };
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  constexpr ULONG kSystemHandleInformation = 16;
  static std::vector<char> buffer(1 << 20);
  ULONG length = 0;
  if (!query || query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
  }
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  DWORD mine = 0;
  for (ULONG at = 0; at < table->count; ++at) mine += table->entries[at].ownerPid == GetCurrentProcessId();
  return mine;
}

Footprint Measure() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return Footprint{counters.WorkingSetSize, counters.PeakWorkingSetSize, HandleCount()};
}


void MeasureMemory(const Case& input, const std::wstring& output) {
  // Everything loaded and made once, on a small body, before the baseline.
  {
    Bytes small = MultipartBody().Field("comment", "x").File("f", "C:\\x\\photo.jpg", BytesOf("tiny")).Finish();
    Page warm(small, output + L"receive.asp");
    UploadOnce(warm);
    HandleCount();
  }
  Page page(input.body, output + L"receive.asp");
  bool reset = ResetPeak();
  Footprint before = Measure();
  UploadOnce(page);
  Footprint after = Measure();
  SIZE_T base = reset ? before.workingSet : std::max(before.workingSet, before.peak);
  double peak = static_cast<double>(after.peak - base);
  double ratio = peak / static_cast<double>(input.body.size());
  std::printf("MEMORY\tpeak working set of one capture + upload of the %zu-byte body, above the baseline\t%.0f bytes "
              "(%.2f x the body)\t<= 1.5 x the body\t%s\n",
              input.body.size(), peak, ratio, ratio <= 1.5 ? "met" : "NOT met");

  for (int run = 0; run < 100; ++run) UploadOnce(page);
  Footprint start = Measure();
  const int objects = 10000;
  for (int run = 0; run < objects; ++run) UploadOnce(page);
  Footprint end = Measure();
  long long grown = static_cast<long long>(end.workingSet) - static_cast<long long>(start.workingSet);
  long long handles = static_cast<long long>(end.handles) - static_cast<long long>(start.handles);
  // The heap may keep a few pages of its own between objects; a leak of one body per object would
  // show as gigabytes.
  bool flat = grown <= 256 * 1024;
  std::printf("MEMORY\tworking set after %d objects created, used (upload of the body) and released\t%+lld bytes "
              "(from %zu)\tunchanged (within 256 KB)\t%s\n",
              objects, grown, static_cast<std::size_t>(start.workingSet), flat ? "met" : "NOT met");
  std::printf("MEMORY\thandle count after the same %d objects\t%+lld (from %lu)\tunchanged\t%s\n", objects, handles,
              start.handles, handles == 0 ? "met" : "NOT met");
  if (!flat || handles != 0) failed = true;
  DeleteFileW((output + L"photo.jpg").c_str());
}

}  // namespace

int main(int count, char** words) {
  if (count == 2 && std::string(words[1]) == "roundtrip") return TimeRoundTrip(), 0;
  if (count < 4) {
    std::fputs("usage: bench_upload times|memory|scaling|processes CASES.tsv OUTPUT_DIR [BUDGET_MS]\n"
               "       bench_upload roundtrip\n", stderr);
    return 2;
  }
  if (std::string(words[1]) == "processes") {
    // One process again at the end: the machine's load moves during the run, and × one is taken from both.
    for (int processes : {1, 2, 4, 8, 1}) TimeProcesses(words[2], words[3], processes);
    return failed ? 1 : 0;
  }
  if (count > 4 && std::string(words[1]) != "worker") budgetMs = std::atoi(words[4]);
  std::string mode = words[1];
  std::vector<Case> cases = ReadCases(words[2]);
  std::wstring output = WindowsPath(words[3]);
  if (output.back() != L'\\') output += L'\\';
  CreateDirectoryW(output.c_str(), nullptr);
  if (cases.empty()) {
    std::fputs("bench_upload: no cases\n", stderr);
    return 2;
  }
  CoInitialize(nullptr);
  if (mode == "worker" && count == 6) {
    const int uploads = RunWorker(cases.front(), output, Wide(words[4]), Wide(words[5]));
    CoUninitialize();
    return uploads;
  }
  if (mode == "memory") {
    MeasureMemory(cases.front(), output);
  } else if (mode == "scaling") {
    for (int apartments : {1, 2, 4, 8, 1}) TimeApartments(cases.front(), output, apartments);
  } else {
    // The process's first uploads pay for warming the heap, the registry and the disk: not the first case's.
    Page warm(cases.front().body, output + L"receive.asp");
    for (int run = 0; run < 50; ++run) {
      DeleteFileW((output + L"photo.jpg").c_str());
      UploadOnce(warm);
    }
    for (const Case& input : cases) TimeCase(input, output);
  }
  CoUninitialize();
  return failed ? 1 : 0;
}
