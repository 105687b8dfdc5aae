#include "page_workers.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "comframe/ownership.h"
#include "text.h"

namespace asphost {

namespace {

using Clock = std::chrono::steady_clock;
using comframe::UniqueFile;
using comframe::UniqueHandle;

// Messages on the pipe: a 32-bit length, then a kind byte and the fields.
constexpr char kRequest = 'Q';
constexpr char kTimeout = 'T';   // the page set Server.ScriptTimeout
constexpr char kResponse = 'R';

constexpr auto kStartTime = std::chrono::seconds(30);  // for a worker to start and open its pipe
constexpr auto kSendTime = std::chrono::seconds(30);   // for a worker to take its request

class Writer {
 public:
  explicit Writer(char kind) { bytes_.assign(4, '\0'); bytes_ += kind; }
  void Number(std::uint64_t number) { bytes_.append(reinterpret_cast<const char*>(&number), sizeof number); }
  void Bytes(std::string_view bytes) {
    Number(bytes.size());
    bytes_.append(bytes);
  }
  void Text(std::wstring_view text) {
    Bytes(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
  }
  // The message with its length in front; `following`: bytes that go after it as its last field,
  // their own length already written (FollowedBy).
  std::string Done(std::size_t following = 0) {
    std::uint32_t length = static_cast<std::uint32_t>(bytes_.size() - 4 + following);
    std::memcpy(bytes_.data(), &length, 4);
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
};

// Reads a message's fields; a message cut short reads as zeros and empty texts, and says so.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool Whole() const { return whole_; }
  char Kind() { return Take(1).empty() ? '\0' : rest_.data()[-1]; }
  std::uint64_t Number() {
    std::uint64_t number = 0;
    std::string_view bytes = Take(sizeof number);
    if (!bytes.empty()) std::memcpy(&number, bytes.data(), sizeof number);
    return number;
  }
  std::string Bytes() { return std::string(Take(Number())); }
  std::wstring Text() {
    std::string bytes = Bytes();
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
  }

 private:
  std::string_view Take(std::uint64_t count) {
    if (count > rest_.size()) {
      whole_ = false;
      rest_ = {};
      return {};
    }
    std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return taken;
  }
  std::string_view rest_;
  bool whole_ = true;
};

// The request without its body, which goes after it as the last field, so that a large body is not
// copied once more.
std::string RequestHead(const PageCall& call, unsigned scriptSeconds) {
  Writer message(kRequest);
  message.Text(call.pagePath);
  message.Text(call.siteRoot);
  message.Text(call.scriptName);
  message.Bytes(call.method);
  message.Bytes(call.queryString);
  message.Number(call.headers.size());
  for (const auto& [name, value] : call.headers) {
    message.Bytes(name);
    message.Bytes(value);
  }
  message.Bytes(call.remoteAddress);
  message.Number(static_cast<std::uint64_t>(call.serverPort));
  message.Number(call.variables.size());
  for (const auto& [name, value] : call.variables) {
    message.Text(name);
    message.Text(value);
  }
  message.Number(scriptSeconds);
  message.Number(call.body.size());
  return message.Done(call.body.size());
}

std::optional<std::pair<PageCall, unsigned>> ReadRequest(Reader& message) {
  PageCall call;
  call.pagePath = message.Text();
  call.siteRoot = message.Text();
  call.scriptName = message.Text();
  call.method = message.Bytes();
  call.queryString = message.Bytes();
  for (std::uint64_t count = message.Number(); count > 0 && message.Whole(); --count) {
    std::string name = message.Bytes();
    call.headers.emplace_back(std::move(name), message.Bytes());
  }
  call.remoteAddress = message.Bytes();
  call.serverPort = static_cast<int>(message.Number());
  for (std::uint64_t count = message.Number(); count > 0 && message.Whole(); --count) {
    std::wstring name = message.Text();
    call.variables.emplace_back(std::move(name), message.Text());
  }
  unsigned seconds = static_cast<unsigned>(message.Number());
  call.body = message.Bytes();
  if (!message.Whole()) return std::nullopt;
  return std::make_pair(std::move(call), seconds);
}

// `ending`: the worker ends once it is sent.
std::string ResponseMessage(const HttpResponse& response, bool ending) {
  Writer message(kResponse);
  message.Bytes(response.status);
  message.Bytes(response.contentType);
  message.Number(response.headers.size());
  for (const auto& [name, value] : response.headers) {
    message.Bytes(name);
    message.Bytes(value);
  }
  message.Bytes(response.body);
  message.Number(response.pageFailed);
  message.Bytes(response.logNote);
  message.Number(ending);
  return message.Done();
}

HttpResponse ReadResponse(Reader& message, bool& ending) {
  HttpResponse response;
  response.status = message.Bytes();
  response.contentType = message.Bytes();
  for (std::uint64_t count = message.Number(); count > 0 && message.Whole(); --count) {
    std::string name = message.Bytes();
    response.headers.emplace_back(std::move(name), message.Bytes());
  }
  response.body = message.Bytes();
  response.pageFailed = message.Number() != 0;
  response.logNote = message.Bytes();
  ending = message.Number() != 0;
  return response;
}

// The host's answer when a page's worker ended under it, or never came up.
HttpResponse EngineStopped(const std::wstring& scriptName, const std::string& why) {
  HttpResponse response;
  response.status = "500 Internal Server Error";
  response.contentType = "text/plain";
  response.body = "The script engine stopped while running " + Narrow(scriptName, CP_UTF8) +
                  ": the page's worker process " + why + ". The next request is served by a new worker.\r\n";
  response.pageFailed = true;
  response.logNote = "the script engine stopped while running " + Narrow(scriptName, CP_UTF8) + ": its worker process " +
                     why + "; a new one starts for the next page";
  return response;
}

std::string Hex(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
  return text;
}

// Blocking reads and writes of the worker's end of the pipe.
bool WriteAll(HANDLE pipe, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(pipe, bytes.data(), part, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool ReadAll(HANDLE pipe, char* into, std::size_t count) {
  while (count > 0) {
    DWORD got = 0;
    DWORD part = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 20));
    if (!ReadFile(pipe, into, part, &got, nullptr) || got == 0) return false;
    into += got;
    count -= got;
  }
  return true;
}

std::optional<std::string> ReadMessage(HANDLE pipe) {
  std::uint32_t length = 0;
  if (!ReadAll(pipe, reinterpret_cast<char*>(&length), sizeof length)) return std::nullopt;
  std::string message(length, '\0');
  if (!ReadAll(pipe, message.data(), length)) return std::nullopt;
  return message;
}

}  // namespace

// One worker process and the host's end of its pipe, opened for overlapped use so that every wait
// on it has a deadline.
struct PageWorkers::Worker {
  UniqueHandle process;
  UniqueFile pipe;
  UniqueHandle ready{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool busy = false;

  enum class Outcome { Done, Late, Gone };

  // Waits for the overlapped call begun on the pipe; `ok` is what the call returned.
  Outcome Finish(BOOL ok, OVERLAPPED& call, DWORD& count, Clock::time_point deadline) {
    if (!ok && GetLastError() != ERROR_IO_PENDING) return Outcome::Gone;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (WaitForSingleObject(ready.Get(), static_cast<DWORD>(std::max<long long>(0, left))) != WAIT_OBJECT_0) {
      CancelIo(pipe.Get());
      GetOverlappedResult(pipe.Get(), &call, &count, TRUE);
      return Outcome::Late;
    }
    return GetOverlappedResult(pipe.Get(), &call, &count, FALSE) && count > 0 ? Outcome::Done : Outcome::Gone;
  }

  Outcome Transfer(bool writing, char* bytes, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
      OVERLAPPED call{};
      call.hEvent = ready.Get();
      ResetEvent(ready.Get());
      DWORD count = 0;
      DWORD part = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
      BOOL ok = writing ? WriteFile(pipe.Get(), bytes, part, nullptr, &call) : ReadFile(pipe.Get(), bytes, part, nullptr, &call);
      Outcome outcome = Finish(ok, call, count, deadline);
      if (outcome != Outcome::Done) return outcome;
      bytes += count;
      size -= count;
    }
    return Outcome::Done;
  }

  Outcome Receive(std::string& message, Clock::time_point deadline) {
    std::uint32_t length = 0;
    Outcome outcome = Transfer(false, reinterpret_cast<char*>(&length), sizeof length, deadline);
    if (outcome != Outcome::Done) return outcome;
    message.assign(length, '\0');
    return Transfer(false, message.data(), length, deadline);
  }

  // The exit code of a worker that ended, or why it is ended now.
  std::string End(bool killed) {
    std::string why;
    if (process) {
      if (killed) TerminateProcess(process.Get(), 1);
      DWORD code = STILL_ACTIVE;
      if (WaitForSingleObject(process.Get(), 2000) == WAIT_OBJECT_0) GetExitCodeProcess(process.Get(), &code);
      why = code == STILL_ACTIVE ? "did not end" : "ended with exit code " + std::to_string(code) + " (" + Hex(code) + ")";
    }
    process.Reset();
    pipe.Reset();
    return why;
  }
};

PageWorkers::PageWorkers(std::wstring program, int count, unsigned scriptSeconds)
    : program_(std::move(program)), scriptSeconds_(scriptSeconds) {
  for (int i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>());
  job_ = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

PageWorkers::~PageWorkers() {
  for (auto& worker : workers_) worker->End(true);
  if (job_) CloseHandle(job_);
}

PageWorkers::Worker& PageWorkers::TakeFree() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // One already started first, so that workers are started only as pages come side by side.
    Worker* idle = nullptr;
    for (auto& worker : workers_) {
      if (worker->busy) continue;
      if (!idle || (!idle->process && worker->process)) idle = worker.get();
    }
    if (idle) {
      idle->busy = true;
      return *idle;
    }
    freed_.wait(hold);
  }
}

void PageWorkers::Release(Worker& worker) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    worker.busy = false;
  }
  freed_.notify_one();
}

namespace {

// Starts a worker on a new pipe; the reason when it cannot.
std::optional<std::string> Start(const std::wstring& program, void* job, UniqueHandle& process, UniqueFile& pipe,
                                 HANDLE ready) {
  static std::atomic<unsigned> made{0};
  std::wstring name = L"\\\\.\\pipe\\asphost-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(made++);
  pipe.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr));
  if (!pipe) return "could not be given a pipe (error " + std::to_string(GetLastError()) + ")";
  std::wstring line = L"\"" + program + L"\" page-worker " + name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Nothing is inherited: a client's socket held by a worker would keep its connection open.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &started))
    return "could not start (error " + std::to_string(GetLastError()) + ")";
  process.Reset(started.hProcess);
  CloseHandle(started.hThread);
  if (job) AssignProcessToJobObject(job, process.Get());

  OVERLAPPED connecting{};
  connecting.hEvent = ready;
  ResetEvent(ready);
  if (!ConnectNamedPipe(pipe.Get(), &connecting)) {
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      HANDLE either[] = {ready, process.Get()};
      DWORD which = WaitForMultipleObjects(2, either, FALSE, static_cast<DWORD>(
                                                                  std::chrono::milliseconds(kStartTime).count()));
      if (which != WAIT_OBJECT_0) {
        CancelIo(pipe.Get());
        DWORD ignored = 0;
        GetOverlappedResult(pipe.Get(), &connecting, &ignored, TRUE);
        return which == WAIT_OBJECT_0 + 1 ? "ended as it started" : "did not open its pipe in time";
      }
    } else if (error != ERROR_PIPE_CONNECTED) {
      return "could not be connected (error " + std::to_string(error) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace

HttpResponse PageWorkers::Run(const PageCall& call, const std::function<void(unsigned seconds)>& runsFor) {
  Worker& worker = TakeFree();
  struct Releaser {
    PageWorkers& workers;
    Worker& worker;
    ~Releaser() { workers.Release(worker); }
  } releaser{*this, worker};

  if (!worker.process) {
    if (std::optional<std::string> failed = Start(program_, job_, worker.process, worker.pipe, worker.ready.Get())) {
      worker.End(true);
      return EngineStopped(call.scriptName, *failed);
    }
  }
  std::string head = RequestHead(call, scriptSeconds_);
  const Clock::time_point sendBy = Clock::now() + kSendTime;
  if (worker.Transfer(true, head.data(), head.size(), sendBy) != Worker::Outcome::Done ||
      worker.Transfer(true, const_cast<char*>(call.body.data()), call.body.size(), sendBy) != Worker::Outcome::Done)
    return EngineStopped(call.scriptName, worker.End(true));

  // The worker stops its own page once past its time; the margin is for a worker that cannot.
  const Clock::time_point started = Clock::now();
  unsigned seconds = scriptSeconds_;
  auto deadline = [&] { return started + std::chrono::seconds(seconds + kWorkerMarginSeconds); };
  for (;;) {
    std::string message;
    Worker::Outcome outcome = worker.Receive(message, deadline());
    if (outcome == Worker::Outcome::Late) {
      HttpResponse timedOut = TimedOutPage(call.scriptName, seconds);
      timedOut.logNote += " by ending its worker process, which " + worker.End(true);
      return timedOut;
    }
    if (outcome == Worker::Outcome::Gone) return EngineStopped(call.scriptName, worker.End(false));
    Reader reader(message);
    char kind = reader.Kind();
    if (kind == kTimeout) {
      seconds = static_cast<unsigned>(reader.Number());
      auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline() - Clock::now()).count();
      if (runsFor) runsFor(static_cast<unsigned>(std::max<long long>(0, left)));
      continue;
    }
    bool ending = false;
    HttpResponse response = ReadResponse(reader, ending);
    if (kind != kResponse || !reader.Whole()) return EngineStopped(call.scriptName, "sent what is no answer, and was ended");
    if (ending) worker.End(false);
    return response;
  }
}

int ServePagesFromPipe(const std::wstring& pipeName) {
  UniqueFile pipe(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!pipe) {
    std::fprintf(stderr, "asphost: the page worker cannot open its pipe %s (error %lu)\n",
                 Narrow(pipeName, CP_UTF8).c_str(), GetLastError());
    return 1;
  }
  std::mutex writing;  // the watching thread may answer for a page that cannot be stopped
  auto send = [&](const std::string& message) {
    std::lock_guard<std::mutex> hold(writing);
    return WriteAll(pipe.Get(), message);
  };
  for (;;) {
    std::optional<std::string> message = ReadMessage(pipe.Get());
    if (!message) return 0;  // the host is gone
    Reader reader(*message);
    std::optional<std::pair<PageCall, unsigned>> request = reader.Kind() == kRequest ? ReadRequest(reader) : std::nullopt;
    if (!request) {
      std::fputs("asphost: the page worker received what is no request\n", stderr);
      return 1;
    }
    PageLimits limits;
    limits.scriptSeconds = request->second;
    limits.timeoutChanged = [&](unsigned seconds) {
      Writer changed(kTimeout);
      changed.Number(seconds);
      send(changed.Done());
    };
    limits.stuck = [&](const HttpResponse& timedOut) {
      HttpResponse answer = timedOut;
      answer.logNote += " by ending its worker process, whose script engine would not stop";
      send(ResponseMessage(answer, true));
      TerminateProcess(GetCurrentProcess(), 1);
    };
    HttpResponse response;
    {
      ComApartment com;
      response = RunPage(std::move(request->first), limits);
    }
    if (!send(ResponseMessage(response, false))) return 0;
  }
}

}  // namespace asphost
