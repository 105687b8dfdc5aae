#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "http_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comframe/ownership.h"
#include "http_head.h"

namespace asphost {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kLargestBodyInMemory = 64 * 1024;  // a longer one waits in a temporary file
// After an answer that closes the connection, what the client still sends is taken for this long,
// so that closing does not reset the connection before the client has read the answer.
constexpr auto kLingering = milliseconds(1000);
constexpr auto kLongestWait = milliseconds(250);  // between looks at the deadlines
// Beyond the time a worker said its request may take, before the loop gives the request up.
constexpr unsigned kWorkSlack = 5;

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock does not start");
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
  ~Winsock() { WSACleanup(); }
};

SOCKET NoSocket() { return INVALID_SOCKET; }
using Socket = comframe::UniqueAny<comframe::HandleTraits<SOCKET, NoSocket, closesocket>>;

void MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
}

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// What the bodies in flight hold, against the budget. A share gives its bytes back when the last
// holder of it lets go; it may grow as its body comes in.
class BodyBudget {
 public:
  class Share {
   public:
    Share(BodyBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() { budget_.held_ -= bytes_; }
    // False when the bytes do not fit beside the other bodies.
    bool Grow(std::size_t bytes) {
      if (!budget_.Add(bytes_, bytes)) return false;
      bytes_ += bytes;
      return true;
    }

   private:
    BodyBudget& budget_;
    std::size_t bytes_;
  };

  explicit BodyBudget(unsigned long long total) : total_(total) {}

  // Nothing when the body does not fit beside the others.
  std::shared_ptr<Share> Take(std::size_t bytes) {
    if (!Add(0, bytes)) return nullptr;
    return std::make_shared<Share>(*this, bytes);
  }

 private:
  // A body alone always fits: one that holds `own` already may add `bytes` when nothing else is held.
  bool Add(std::size_t own, std::size_t bytes) {
    unsigned long long held = held_.load();
    do {
      if (held > own && held + bytes > total_) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
  }

  unsigned long long total_;
  std::atomic<unsigned long long> held_{0};
};

HttpResponse TooManyBodies() { return StatusPage("503 Service Unavailable", "<p>Too many bodies at once.</p>"); }

class BodyInMemory : public RequestBody {
 public:
  BodyInMemory(std::string bytes, std::shared_ptr<void> share) : bytes_(std::move(bytes)), share_(std::move(share)) {}
  std::string Bytes() const override { return bytes_; }

 private:
  std::string bytes_;
  std::shared_ptr<void> share_;
};

// A body in a temporary file of its own, which goes when the body does.
class SpooledBody : public RequestBody {
 public:
  static std::shared_ptr<SpooledBody> Create(std::shared_ptr<BodyBudget::Share> share) {
    static std::atomic<unsigned> made{0};
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring path = std::wstring(folder) + L"asphost-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(made++) + L".body";
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (file != INVALID_HANDLE_VALUE) return std::shared_ptr<SpooledBody>(new SpooledBody(file, std::move(share)));
      if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
  }
  // False when the bytes do not fit in the budget (`full`) or on the disk.
  bool Append(std::string_view bytes, bool& full) {
    full = !share_->Grow(bytes.size());
    if (full) return false;
    DWORD written = 0;
    if (!WriteFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written != bytes.size())
      return false;
    size_ += bytes.size();
    return true;
  }

  std::string Bytes() const override {
    std::string bytes(size_, '\0');
    std::size_t at = 0;
    while (at < size_) {
      OVERLAPPED from{};
      from.Offset = static_cast<DWORD>(at);
      from.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
      DWORD got = 0;
      DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size_ - at, 1 << 24));
      if (!ReadFile(file_.Get(), bytes.data() + at, wanted, &got, &from) || got == 0)
        throw std::runtime_error("the body's temporary file cannot be read");
      at += got;
    }
    return bytes;
  }

 private:
  SpooledBody(HANDLE file, std::shared_ptr<BodyBudget::Share> share) : file_(file), share_(std::move(share)) {}
  comframe::UniqueFile file_;
  std::shared_ptr<BodyBudget::Share> share_;
  std::size_t size_ = 0;
};

enum class Phase {
  Head,      // taking in a request's head
  Body,      // taking in its body
  Working,   // a worker answers it
  Sending,   // the answer goes out
  Draining,  // answered and closing: what the client still sends is dropped
};

struct Connection {
  Connection(SOCKET socket, std::string remote) : socket(socket), remote(std::move(remote)) {}

  Socket socket;
  std::string remote;
  Phase phase = Phase::Head;
  Clock::time_point started;   // of the request, for the log
  Clock::time_point deadline;  // of the phase (Head, Sending, Draining)
  Clock::time_point bodyStarted;
  // Working: when the request is given up, in the clock's ticks; its worker may move it on.
  std::shared_ptr<std::atomic<Clock::rep>> workDeadline;
  Clock::time_point heard;     // the last bytes from the client
  std::string received;        // not yet part of a request: a head, or what follows a body
  std::size_t headSearched = 0;  // of `received`, found not to hold a whole head

  HttpRequest request;  // once its head is in; the worker has it while Working
  std::size_t bodyLength = 0;
  std::size_t bodyHeld = 0;
  std::string bodyBytes;  // unless it is spooled
  std::shared_ptr<SpooledBody> spool;
  std::shared_ptr<BodyBudget::Share> share;
  bool withBody = true;      // not for HEAD
  bool allowsAnother = false;

  std::string outgoing;  // the head and a body in memory, or the piece of a file's body in hand
  std::size_t sent = 0;
  std::shared_ptr<const ResponseFile> file;
  std::uint64_t fileSent = 0;
  bool closing = true;
  std::string logLine;
};

struct Job {
  std::uint64_t connection;
  HttpRequest request;
  std::shared_ptr<std::atomic<Clock::rep>> deadline;
};

struct Finished {
  std::uint64_t connection;
  HttpResponse response;
};

class Server {
 public:
  Server(const ServerSettings& settings, const RequestHandler& handle)
      : settings_(settings), handle_(handle), budget_(std::max<unsigned long long>(settings.bodyBudget, settings.largestBody)) {}

  int Listen();
  [[noreturn]] void Run();

 private:
  void Work();
  void Wake();
  void TakeFinished();
  void Accept();
  void Refuse(SOCKET client, const std::string& remote);
  void Poll();
  void Receive(std::uint64_t id, Connection& client);
  void Send(std::uint64_t id, Connection& client);
  void BeginHead(std::uint64_t id, Connection& client);
  void TakeHead(std::uint64_t id, Connection& client);
  void TakeBody(std::uint64_t id, Connection& client, std::string_view bytes);
  void Dispatch(std::uint64_t id, Connection& client);
  void Answer(Connection& client, const HttpResponse& response, bool closing);
  void Expire();
  bool BodyTooSlow(const Connection& client, Clock::time_point now) const;
  void GiveUp(std::uint64_t id, Connection& client);
  void Close(std::uint64_t id);

  const ServerSettings& settings_;
  const RequestHandler& handle_;
  Winsock winsock_;
  Socket listener_;
  Socket waker_;
  sockaddr_in wakerAddress_{};
  int port_ = 0;
  BodyBudget budget_;

  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::map<std::string, int> perClient_;
  std::uint64_t nextId_ = 1;

  std::mutex lock_;
  std::condition_variable jobsWaiting_;
  std::deque<Job> jobs_;
  std::vector<Finished> finished_;
};

int Server::Listen() {
  listener_.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (listener_.Get() == INVALID_SOCKET) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(settings_.port));
  if (inet_pton(AF_INET, settings_.address.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + settings_.address);
  if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_.Get(), SOMAXCONN) != 0)
    throw std::runtime_error("cannot listen on " + settings_.address + ":" + std::to_string(settings_.port) + " (in use?)");
  int size = sizeof address;
  getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  MakeNonBlocking(listener_.Get());

  // Workers tell the loop that an answer is ready with a datagram to this socket, which wakes it.
  waker_.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  wakerAddress_.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &wakerAddress_.sin_addr);
  size = sizeof wakerAddress_;
  if (waker_.Get() == INVALID_SOCKET || bind(waker_.Get(), reinterpret_cast<sockaddr*>(&wakerAddress_), sizeof wakerAddress_) != 0 ||
      getsockname(waker_.Get(), reinterpret_cast<sockaddr*>(&wakerAddress_), &size) != 0)
    throw std::runtime_error("no socket for the workers");
  MakeNonBlocking(waker_.Get());
  return port_;
}

void Server::Run() {
  for (int i = 0; i < settings_.workers; ++i) std::thread([this] { Work(); }).detach();
  for (;;) {
    try {
      Poll();
    } catch (const std::exception& error) {
      // Out of memory for one request, most likely: said, and the loop goes on with the others.
      std::fprintf(stderr, "asphost: the connection loop: %s\n", Printable(error.what()).c_str());
      std::fflush(stderr);
    }
  }
}

void Server::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      jobsWaiting_.wait(hold, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    HttpResponse response;
    auto runsFor = [&job](unsigned more) {
      *job.deadline = (Clock::now() + seconds(more) + seconds(kWorkSlack)).time_since_epoch().count();
    };
    try {
      response = handle_(job.request, runsFor);
    } catch (const std::exception& error) {
      response = StatusPage("500 Internal Server Error");  // the server stays up for the next request
      response.logNote = std::string("the request failed: ") + error.what();
    } catch (...) {
      response = StatusPage("500 Internal Server Error");
      response.logNote = "the request failed";
    }
    if (!response.logNote.empty()) {
      std::fprintf(stderr, "asphost: %s\n", Printable(response.logNote).c_str());
      std::fflush(stderr);
    }
    job.request = HttpRequest();  // the body goes now, not when the answer has been sent
    {
      std::lock_guard<std::mutex> hold(lock_);
      finished_.push_back(Finished{job.connection, std::move(response)});
    }
    Wake();
  }
}

void Server::Wake() {
  char signal = 1;
  sendto(waker_.Get(), &signal, 1, 0, reinterpret_cast<const sockaddr*>(&wakerAddress_), sizeof wakerAddress_);
}

void Server::Poll() {
  std::vector<WSAPOLLFD> watched;
  std::vector<std::uint64_t> ids;
  watched.push_back({listener_.Get(), POLLRDNORM, 0});
  watched.push_back({waker_.Get(), POLLRDNORM, 0});
  Clock::time_point now = Clock::now(), wake = now + kLongestWait;
  for (const auto& [id, client] : connections_) {
    if (client->phase == Phase::Working) continue;
    watched.push_back({client->socket.Get(), static_cast<SHORT>(client->phase == Phase::Sending ? POLLWRNORM : POLLRDNORM), 0});
    ids.push_back(id);
    if (client->phase != Phase::Body) wake = std::min(wake, client->deadline);  // a body's rate is looked at each pass
  }
  int wait = static_cast<int>(std::max<long long>(0, std::chrono::duration_cast<milliseconds>(wake - now).count() + 1));
  if (WSAPoll(watched.data(), static_cast<ULONG>(watched.size()), wait) == SOCKET_ERROR) {
    Sleep(10);
    return;
  }
  // Finished work is looked for on every pass, not only when the datagram that tells of it arrives:
  // a worker's datagram can be lost (its sendto on the non-blocking socket may fail), and a job
  // that finished unseen would wait for the next datagram, which may never come.
  TakeFinished();
  if (watched[0].revents) Accept();
  for (std::size_t i = 2; i < watched.size(); ++i) {
    if (!watched[i].revents) continue;
    auto found = connections_.find(ids[i - 2]);
    if (found == connections_.end()) continue;
    Connection& client = *found->second;
    if (client.phase == Phase::Sending) {
      Send(found->first, client);
    } else {
      Receive(found->first, client);
    }
  }
  Expire();
}

void Server::TakeFinished() {
  char drop[64];
  while (recv(waker_.Get(), drop, sizeof drop, 0) > 0) {
  }
  std::vector<Finished> finished;  // taken after the datagrams, so that none tells of work left here
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished.swap(finished_);
  }
  for (Finished& done : finished) {
    auto found = connections_.find(done.connection);
    if (found == connections_.end()) continue;
    Connection& client = *found->second;
    if (client.phase != Phase::Working) continue;  // given up on already
    // The connection carries a further request only when the client has sent it already; an idle
    // connection kept open would hold a socket for nothing.
    u_long waiting = 0;
    ioctlsocket(client.socket.Get(), FIONREAD, &waiting);
    bool another = client.allowsAnother && (!client.received.empty() || waiting > 0);
    Answer(client, done.response, !another);
    Send(done.connection, client);
  }
}

void Server::Accept() {
  for (;;) {
    sockaddr_in from{};
    int fromSize = sizeof from;
    SOCKET accepted = accept(listener_.Get(), reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (accepted == INVALID_SOCKET) return;
    MakeNonBlocking(accepted);
    char remote[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, remote, sizeof remote);
    auto fromThere = perClient_.find(remote);
    int already = fromThere == perClient_.end() ? 0 : fromThere->second;
    if (static_cast<int>(connections_.size()) >= settings_.mostConnections || already >= settings_.mostPerClient) {
      Refuse(accepted, remote);
      continue;
    }
    ++perClient_[remote];
    auto& client = connections_[nextId_] = std::make_unique<Connection>(accepted, remote);
    BeginHead(nextId_++, *client);
  }
}

// Turned away at once, so that the loop goes straight on: what the client has sent already is
// taken, so that closing sends no reset before the answer, and nothing more is waited for.
void Server::Refuse(SOCKET client, const std::string& remote) {
  Socket closing(client);
  char drop[4096];
  for (int taken = 0; taken < 16 && recv(client, drop, sizeof drop, 0) > 0; ++taken) {
  }
  HttpResponse busy = StatusPage("503 Service Unavailable", "<p>Too many connections.</p>");
  std::string answer = Serialized(busy, true, true);
  send(client, answer.data(), static_cast<int>(answer.size()), 0);
  shutdown(client, SD_SEND);
  HttpRequest unknown;
  unknown.remoteAddress = remote;
  std::fputs(LogLine(unknown, busy.status, busy.body.size(), 0).c_str(), stdout);
  std::fflush(stdout);
}

void Server::Receive(std::uint64_t id, Connection& client) {
  char buffer[kChunk];
  std::size_t room = sizeof buffer;
  if (client.phase == Phase::Body) room = std::min(room, client.bodyLength - client.bodyHeld);
  if (client.phase == Phase::Head) room = std::min(room, kLargestHead + 1 - std::min(kLargestHead, client.received.size()));
  int got = recv(client.socket.Get(), buffer, static_cast<int>(room), 0);
  if (got < 0 && WouldBlock()) return;
  if (got <= 0) {  // gone, or (Draining) done
    if (client.phase == Phase::Body) {
      long long took = std::chrono::duration_cast<milliseconds>(Clock::now() - client.started).count();
      std::fputs(BodyCutLine(client.request, client.bodyHeld, client.bodyLength, took).c_str(), stdout);
      std::fflush(stdout);
    }
    return Close(id);
  }
  client.heard = Clock::now();
  std::string_view bytes(buffer, static_cast<std::size_t>(got));
  if (client.phase == Phase::Head) {
    client.received.append(bytes);
    TakeHead(id, client);
  } else if (client.phase == Phase::Body) {
    TakeBody(id, client, bytes);
  }
}

// A new request's head is waited for, from a new connection or after an answer; what the client
// has sent beyond the last request may hold it already.
void Server::BeginHead(std::uint64_t id, Connection& client) {
  client.phase = Phase::Head;
  client.request = HttpRequest();
  client.withBody = true;
  client.headSearched = 0;
  client.started = client.heard = Clock::now();
  client.deadline = client.started + seconds(settings_.headerSeconds);
  TakeHead(id, client);
}

void Server::TakeHead(std::uint64_t id, Connection& client) {
  HeadEnd end = FindHeadEnd(client.received, client.headSearched);
  client.headSearched = client.received.size();
  if (end.kind == HeadEnd::Incomplete) return;
  if (end.kind == HeadEnd::TooLarge) return Answer(client, StatusPage("431 Request Header Fields Too Large"), true);
  std::optional<HttpRequest> parsed = ParseHead(std::string_view(client.received).substr(0, end.size));
  if (!parsed) return Answer(client, StatusPage("400 Bad Request"), true);
  client.received.erase(0, end.size);
  if (HostMissing(*parsed)) {
    client.request = std::move(*parsed);
    return Answer(client, StatusPage("400 Bad Request", "<p>An HTTP/1.1 request names its host once.</p>"), true);
  }
  parsed->remoteAddress = client.remote;
  parsed->localPort = port_;
  client.request = std::move(*parsed);
  client.withBody = client.request.method != "HEAD";
  client.allowsAnother = AllowsAnother(client.request);

  BodyPlan plan = PlanBody(client.request, settings_.largestBody);
  if (plan.refusal) return Answer(client, *plan.refusal, true);
  client.bodyLength = plan.length;
  client.bodyHeld = 0;
  client.bodyBytes.clear();
  client.spool.reset();
  // A body in memory holds its length from the start; one in a temporary file what it has sent.
  const bool spooled = plan.length > kLargestBodyInMemory;
  client.share = budget_.Take(spooled ? 0 : plan.length);
  if (!client.share) return Answer(client, TooManyBodies(), true);
  if (spooled) {
    client.spool = SpooledBody::Create(client.share);
    if (!client.spool) return Answer(client, StatusPage("503 Service Unavailable", "<p>No room for the body.</p>"), true);
  }
  client.phase = Phase::Body;
  client.bodyStarted = Clock::now();

  if (WantsContinue(client.request) && client.received.size() < plan.length) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    send(client.socket.Get(), kContinue, sizeof kContinue - 1, 0);  // fits: nothing else is on its way out
  }
  // What came with the head belongs to the body up to its length; the rest is the next request.
  std::size_t taken = std::min(plan.length, client.received.size());
  std::string first = client.received.substr(0, taken);
  client.received.erase(0, taken);
  TakeBody(id, client, first);
}

void Server::TakeBody(std::uint64_t id, Connection& client, std::string_view bytes) {
  if (client.spool) {
    bool full = false;
    if (!bytes.empty() && !client.spool->Append(bytes, full))
      return Answer(client, full ? TooManyBodies() : StatusPage("503 Service Unavailable", "<p>No room for the body.</p>"),
                    true);
  } else {
    client.bodyBytes.append(bytes);
  }
  client.bodyHeld += bytes.size();
  if (client.bodyHeld == client.bodyLength) Dispatch(id, client);
}

void Server::Dispatch(std::uint64_t id, Connection& client) {
  if (client.spool) {
    client.request.body = std::move(client.spool);
  } else if (client.bodyLength > 0) {
    client.request.body = std::make_shared<BodyInMemory>(std::move(client.bodyBytes), client.share);
  }
  client.bodyBytes = std::string();
  client.share.reset();
  client.phase = Phase::Working;
  client.workDeadline = std::make_shared<std::atomic<Clock::rep>>(
      (Clock::now() + seconds(settings_.workSeconds)).time_since_epoch().count());
  Job job{id, client.request, client.workDeadline};  // the connection keeps the head for the log line
  client.request.body.reset();
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
  }
  jobsWaiting_.notify_one();
}

void Server::Answer(Connection& client, const HttpResponse& response, bool closing) {
  // A body refused part way gives its share of the budget and its temporary file back at once.
  client.spool.reset();
  client.share.reset();
  client.bodyBytes = std::string();
  client.workDeadline.reset();
  client.closing = closing;
  client.outgoing = Serialized(response, client.withBody, closing);
  client.sent = 0;
  client.file = client.withBody ? response.file : nullptr;
  client.fileSent = 0;
  long long took = std::chrono::duration_cast<milliseconds>(Clock::now() - client.started).count();
  std::size_t bytes = client.withBody ? static_cast<std::size_t>(response.BodySize()) : 0;
  client.logLine = LogLine(client.request, response.status, bytes, took);
  client.phase = Phase::Sending;
  client.deadline = Clock::now() + seconds(settings_.sendSeconds);
}

void Server::Send(std::uint64_t id, Connection& client) {
  for (;;) {
    if (client.sent == client.outgoing.size()) {
      if (!client.file || client.fileSent == client.file->Size()) break;
      // The file's next piece, in the buffer of the last.
      client.outgoing.resize(kChunk);
      std::size_t got = client.file->Read(client.fileSent, client.outgoing.data(), kChunk);
      client.outgoing.resize(got);
      client.sent = 0;
      if (got == 0) {
        client.deadline = Clock::now();  // the file cannot be read: the answer cannot be finished
        return;
      }
      client.fileSent += got;
    }
    int part = static_cast<int>(std::min<std::size_t>(client.outgoing.size() - client.sent, INT_MAX));
    int sent = send(client.socket.Get(), client.outgoing.data() + client.sent, part, 0);
    if (sent < 0 && WouldBlock()) return;
    if (sent <= 0) {
      client.deadline = Clock::now();  // gone: Expire closes it
      return;
    }
    client.sent += static_cast<std::size_t>(sent);
    client.deadline = Clock::now() + seconds(settings_.sendSeconds);  // a client that takes its answer keeps it
  }
  std::fputs(client.logLine.c_str(), stdout);
  std::fflush(stdout);
  client.outgoing = std::string();
  client.file.reset();
  if (client.closing) {
    shutdown(client.socket.Get(), SD_SEND);
    client.phase = Phase::Draining;
    client.deadline = Clock::now() + kLingering;
    return;
  }
  BeginHead(id, client);
}

// A body must have come at the least rate since its grace ended.
bool Server::BodyTooSlow(const Connection& client, Clock::time_point now) const {
  Clock::duration late = now - client.bodyStarted - seconds(settings_.bodySeconds);
  if (late <= Clock::duration::zero()) return false;
  long double due = static_cast<long double>(settings_.leastRate) * std::chrono::duration<long double>(late).count();
  return static_cast<long double>(client.bodyHeld) < due;
}

// A request whose work took too long: its client is told, and the late answer, if it comes, dropped.
void Server::GiveUp(std::uint64_t id, Connection& client) {
  const std::string& target = client.request.target;
  std::fprintf(stderr, "asphost: %s %s: no answer in time; the request is given up\n",
               Printable(client.request.method).c_str(), Printable(target.substr(0, target.find('?'))).c_str());
  std::fflush(stderr);
  Answer(client, StatusPage("500 Internal Server Error", "<p>The request was not answered in time.</p>"), true);
  Send(id, client);
}

void Server::Expire() {
  Clock::time_point now = Clock::now();
  std::vector<std::uint64_t> gone, givenUp;
  for (auto& [id, client] : connections_) {
    bool silent = now - client->heard >= seconds(settings_.idleSeconds);
    bool waiting = client->phase == Phase::Head || client->phase == Phase::Body;
    bool late = client->phase == Phase::Head ? now >= client->deadline : BodyTooSlow(*client, now);
    if (client->phase == Phase::Working) {
      if (now.time_since_epoch().count() >= client->workDeadline->load()) givenUp.push_back(id);
    } else if (waiting && (late || silent)) {
      // A request begun and not finished in time is told so; a connection that never began one just closes.
      if (client->phase == Phase::Head && client->received.empty()) {
        gone.push_back(id);
      } else {
        Answer(*client, StatusPage("408 Request Timeout"), true);
        Send(id, *client);
      }
    } else if (!waiting && client->phase != Phase::Working && now >= client->deadline) {
      if (client->phase == Phase::Sending) {
        std::fputs(client->logLine.c_str(), stdout);
        std::fflush(stdout);
      }
      gone.push_back(id);
    }
  }
  for (std::uint64_t id : gone) Close(id);
  for (std::uint64_t id : givenUp) GiveUp(id, *connections_[id]);
}

void Server::Close(std::uint64_t id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  auto count = perClient_.find(found->second->remote);
  if (count != perClient_.end() && --count->second <= 0) perClient_.erase(count);
  connections_.erase(found);
}

}  // namespace

void Serve(const ServerSettings& settings, const RequestHandler& handle, const std::function<void(int port)>& listening) {
  auto server = std::make_unique<Server>(settings, handle);
  int port = server->Listen();
  listening(port);
  server.release()->Run();  // never returns; the workers hold on to the server
}

}  // namespace asphost
