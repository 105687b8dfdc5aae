// asphost.exe: the local page host. A page author tries a real .asp page with the components
// registered on this machine, either served over HTTP on 127.0.0.1 or run once from the command line.
//   asphost serve SITE_DIR [--port N] [--bind ADDRESS] [--max-body BYTES] [--body-budget BYTES]
//                 [--idle-timeout S] [--header-timeout S] [--body-timeout S] [--min-rate BYTES]
//                 [--send-timeout S] [--script-timeout S] [--workers N] [--max-connections N] [--max-per-client N]
//   asphost run PAGE.asp [--body FILE] [--content-type TYPE] [--method M] [--query Q] [--var NAME=VALUE]...
//                 [--script-timeout S]
//   asphost page-worker PIPE   (started by serve: runs the pages it is sent over the pipe)
// Every way out with a code other than 0 says why on stderr.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "asphost.h"
#include "comframe/module.h"
#include "files.h"
#include "http_server.h"
#include "portable/error.h"
#include "page.h"
#include "page_workers.h"
#include "site.h"
#include "text.h"

// The program serves no classes; its type library describes the intrinsic objects' dispatch.
const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription self{LIBID_ASPHost, 1, 0, {}, {}};
  return self;
}

namespace asphost {

namespace {

int Usage() {
  std::fputs("usage: asphost serve SITE_DIR [--port N] [--bind ADDRESS] [--max-body BYTES] [--body-budget BYTES]\n"
             "         [--idle-timeout S] [--header-timeout S] [--body-timeout S] [--min-rate BYTES]\n"
             "         [--send-timeout S] [--script-timeout S] [--workers N] [--max-connections N] [--max-per-client N]\n"
             "         (port 8080 unless given, 0 for any free one; address 127.0.0.1; bodies up to 16 MiB,\n"
             "         256 MiB of them in flight; a client silent for 30 s, a head not in after 10 s, a body\n"
             "         slower than 16384 bytes a second after its first 5 s, an answer not taken for 30 s;\n"
             "         pages stopped after 90 s; 8 pages at once; 256 connections, 128 per address)\n"
             "       asphost run PAGE.asp [--body FILE] [--content-type TYPE] [--method M] [--query Q]\n"
             "         [--var NAME=VALUE]... [--script-timeout S]   (POST when a body is given, GET otherwise)\n",
             stderr);
  return 2;
}

// The command's words after its first: the positional one, then --name value options.
struct Arguments {
  std::wstring subject;
  std::vector<std::pair<std::wstring, std::wstring>> options;

  std::optional<std::wstring> Option(std::wstring_view name) const {
    for (const auto& [known, value] : options)
      if (known == name) return value;
    return std::nullopt;
  }
  std::vector<std::wstring> All(std::wstring_view name) const {
    std::vector<std::wstring> values;
    for (const auto& [known, value] : options)
      if (known == name) values.push_back(value);
    return values;
  }
};

std::optional<Arguments> Parse(int count, wchar_t** words, std::initializer_list<std::wstring_view> known) {
  if (count < 1) return std::nullopt;
  Arguments arguments{words[0], {}};
  for (int at = 1; at < count; at += 2) {
    std::wstring_view name = words[at];
    bool isKnown = false;
    for (std::wstring_view option : known) isKnown = isKnown || option == name;
    if (!isKnown || at + 1 >= count) return std::nullopt;
    arguments.options.emplace_back(name, words[at + 1]);
  }
  return arguments;
}

std::optional<unsigned long long> NumberOf(const std::wstring& text, unsigned long long largest) {
  wchar_t* end = nullptr;
  unsigned long long number = std::wcstoull(text.c_str(), &end, 10);
  if (text.empty() || text.front() == L'-' || *end || number > largest) return std::nullopt;
  return number;
}

// Sets `setting` from the option when it is given; false when it is not a number from `least` to `most`.
template <typename Setting>
bool TakeNumber(const Arguments& arguments, std::wstring_view name, unsigned long long least, unsigned long long most,
                Setting& setting) {
  std::optional<std::wstring> given = arguments.Option(name);
  if (!given) return true;
  std::optional<unsigned long long> number = NumberOf(*given, most);
  if (!number || *number < least) return false;
  setting = static_cast<Setting>(*number);
  return true;
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

int ServeSite(const Arguments& arguments) {
  ServerSettings settings;
  unsigned scriptSeconds = kDefaultScriptSeconds;
  bool understood = TakeNumber(arguments, L"--port", 0, 65535, settings.port) &&
                    TakeNumber(arguments, L"--max-body", 0, 1ull << 31, settings.largestBody) &&
                    TakeNumber(arguments, L"--body-budget", 0, 1ull << 40, settings.bodyBudget) &&
                    TakeNumber(arguments, L"--idle-timeout", 1, 3600, settings.idleSeconds) &&
                    TakeNumber(arguments, L"--header-timeout", 1, 3600, settings.headerSeconds) &&
                    TakeNumber(arguments, L"--body-timeout", 1, 3600, settings.bodySeconds) &&
                    TakeNumber(arguments, L"--min-rate", 1, 1ull << 31, settings.leastRate) &&
                    TakeNumber(arguments, L"--send-timeout", 1, 3600, settings.sendSeconds) &&
                    TakeNumber(arguments, L"--script-timeout", 1, 86400, scriptSeconds) &&
                    TakeNumber(arguments, L"--workers", 1, 64, settings.workers) &&
                    TakeNumber(arguments, L"--max-connections", 1, 100000, settings.mostConnections) &&
                    TakeNumber(arguments, L"--max-per-client", 1, 100000, settings.mostPerClient);
  if (!understood) return Usage();
  settings.address = Narrow(arguments.Option(L"--bind").value_or(L"127.0.0.1"), CP_ACP);
  // The worker's own margin, then the loop's: the page's worker answers first.
  settings.workSeconds = scriptSeconds + kWorkerMarginSeconds + 5;
  PageWorkers workers(ThisProgram(), settings.workers, scriptSeconds);
  Site site(arguments.subject, workers);
  if (!IsDirectory(site.Root())) {
    std::fprintf(stderr, "asphost: no directory %s\n", Narrow(site.Root(), CP_UTF8).c_str());
    return 1;
  }
  Serve(
      settings,
      [&](const HttpRequest& request, const std::function<void(unsigned)>& runsFor) {
        return site.Answer(request, runsFor);
      },
      [&](int listening) {
        std::printf("asphost: serving %s on http://%s:%d/\n", Narrow(site.Root(), CP_UTF8).c_str(),
                    settings.address.c_str(), listening);
        std::fflush(stdout);
      });
  return 0;
}

// The answer's body on stdout, what went wrong on stderr; the exit code: 1 when the page failed.
int Tell(const HttpResponse& response) {
  std::fwrite(response.body.data(), 1, response.body.size(), stdout);
  std::fflush(stdout);
  if (!response.logNote.empty()) std::fprintf(stderr, "%s\n", response.logNote.c_str());
  if (response.status != "200 OK" || response.pageFailed)
    std::fprintf(stderr, "asphost: %s%s\n", response.status.c_str(), response.pageFailed ? " (the page failed)" : "");
  std::fflush(stderr);
  return response.pageFailed ? 1 : 0;
}

// A crash in a script engine or a component (Wine's VBScript has a few) is told, not left to
// Wine's debugger; the process ends with the exception's code.
LONG WINAPI TellCrash(EXCEPTION_POINTERS* crash) {
  std::fflush(stdout);
  std::fprintf(stderr, "asphost: the process crashed (exception 0x%08lx at %p): a script engine or a component failed\n",
               static_cast<unsigned long>(crash->ExceptionRecord->ExceptionCode), crash->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), crash->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Runs the page once and writes the answer's body to stdout; non-zero when the page failed.
int RunOnce(const Arguments& arguments) {
  PageCall call;
  call.pagePath = FullPath(arguments.subject);
  call.siteRoot = DirectoryOf(call.pagePath);
  call.scriptName = L"/" + call.pagePath.substr(call.siteRoot.size() + 1);
  if (std::optional<std::wstring> file = arguments.Option(L"--body")) {
    std::optional<std::string> body = ReadWholeFile(FullPath(*file));
    if (!body) {
      std::fprintf(stderr, "asphost: cannot read %s\n", Narrow(*file, CP_UTF8).c_str());
      return 1;
    }
    call.method = "POST";
    call.body = std::move(*body);
    call.headers.emplace_back("Content-Length", std::to_string(call.body.size()));
  }
  if (std::optional<std::wstring> type = arguments.Option(L"--content-type"))
    call.headers.emplace_back("Content-Type", Narrow(*type, CP_ACP));
  if (std::optional<std::wstring> method = arguments.Option(L"--method")) call.method = Narrow(*method, CP_ACP);
  if (std::optional<std::wstring> query = arguments.Option(L"--query")) call.queryString = Narrow(*query, CP_ACP);
  for (const std::wstring& variable : arguments.All(L"--var")) {
    std::size_t equals = variable.find(L'=');
    if (equals == 0 || equals == std::wstring::npos) return Usage();
    call.variables.emplace_back(variable.substr(0, equals), variable.substr(equals + 1));
  }

  PageLimits limits;
  if (!TakeNumber(arguments, L"--script-timeout", 1, 86400, limits.scriptSeconds)) return Usage();
  // A page past its time whose engine does not stop: its answer is given, and the process ends.
  limits.stuck = [](HttpResponse timedOut) {
    timedOut.logNote += " by ending the process, as its script engine would not stop";
    Tell(timedOut);
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 1);
  };

  ComApartment com;
  return Tell(RunPage(call, limits));
}

}  // namespace

}  // namespace asphost

int wmain(int count, wchar_t** words) {
  using namespace asphost;
  // Lines end in \n alone, as the shell that reads them expects, and page bodies pass unchanged.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(TellCrash);
  if (count < 3) return Usage();
  std::wstring_view command = words[1];
  try {
    if (command == L"serve") {
      std::optional<Arguments> arguments =
          Parse(count - 2, words + 2,
                {L"--port", L"--bind", L"--max-body", L"--body-budget", L"--idle-timeout", L"--header-timeout",
                 L"--body-timeout", L"--min-rate", L"--send-timeout", L"--script-timeout", L"--workers",
                 L"--max-connections", L"--max-per-client"});
      return arguments ? ServeSite(*arguments) : Usage();
    }
    if (command == L"run") {
      std::optional<Arguments> arguments = Parse(
          count - 2, words + 2, {L"--body", L"--content-type", L"--method", L"--query", L"--var", L"--script-timeout"});
      return arguments ? RunOnce(*arguments) : Usage();
    }
    if (command == L"page-worker" && count == 3) return ServePagesFromPipe(words[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "asphost: %s\n", error.what());
    return 1;
  } catch (const portable::Error& error) {
    std::fprintf(stderr, "asphost: %s\n", Narrow(std::wstring(Wide(error.description)), CP_UTF8).c_str());
    return 1;
  } catch (...) {
    std::fputs("asphost: an unexpected error ended the program\n", stderr);
    return 1;
  }
  return Usage();
}
