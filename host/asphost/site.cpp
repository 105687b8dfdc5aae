/*
 * Turns one request into one answer. The target is split into decoded names, which are joined
 * under the root into a path; a page at that path goes to the workers with all it needs from the
 * request, and a static file is opened here and read while its answer is sent. The checks run from
 * the outside in: the names are judged before the disk is touched, then existence, then kind, then
 * method, so a missing file is 404 whatever the method. A directory either redirects to its URL
 * with a slash or is replaced by its default document before those later checks.
 */
#include "site.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "comframe/ownership.h"
#include "files.h"
#include "page.h"
#include "text.h"
#include "url_path.h"

namespace asphost {

namespace {

// Served as themselves; any other file (an include, global.asa, a backup) is not found, as IIS has it.
const std::pair<const wchar_t*, const char*> kStaticTypes[] = {
    {L".html", "text/html"}, {L".htm", "text/html"},        {L".txt", "text/plain"},
    {L".css", "text/css"},   {L".js", "text/javascript"},   {L".png", "image/png"},
    {L".jpg", "image/jpeg"}, {L".jpeg", "image/jpeg"},      {L".gif", "image/gif"},
    {L".svg", "image/svg+xml"}, {L".ico", "image/x-icon"},  {L".pdf", "application/pdf"},
};

// Null when the extension is not in the table, which Answer turns into a 404.
const char* StaticTypeOf(const std::wstring& file) {
  for (const auto& [extension, type] : kStaticTypes)
    if (EndsWithIgnoringCase(file, extension)) return type;
  return nullptr;
}

bool IsPage(const std::wstring& file) { return EndsWithIgnoringCase(file, L".asp"); }

// What a directory answers with, as IIS's default documents.
const wchar_t* const kDefaultDocuments[] = {L"default.asp", L"index.html"};

// The separator goes before each name, so no trailing one appears: "a" and "b" after an empty
// start with '/' give "/a/b", and no names give `start` itself.
std::wstring Joined(const std::vector<std::wstring>& names, const std::wstring& start, wchar_t separator) {
  std::wstring joined = start;
  for (const std::wstring& name : names) joined += separator + name;
  return joined;
}

// A static file, read a piece at a time as its answer goes out; open until the answer is sent.
class FileBody final : public ResponseFile {
 public:
  static std::shared_ptr<const FileBody> Open(const std::wstring& path) {
    // The sharing flags let others write, rename or delete the file while a slow client is still
    // being sent its answer.
    comframe::UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.Get(), &size)) return nullptr;
    return std::make_shared<const FileBody>(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
  }
  // The size is taken once at opening; Read never goes past it, so a file that grows meanwhile is
  // not sent beyond the length first found.
  FileBody(comframe::UniqueFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  std::uint64_t Size() const override { return size_; }
  std::size_t Read(std::uint64_t offset, char* into, std::size_t room) const override {
    // The position travels with the call instead of through the handle's file pointer, which is
    // why Read can be const and take its pieces in any order.
    OVERLAPPED from{};
    from.Offset = static_cast<DWORD>(offset);
    from.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // With a size of 10, offset 8 and room 4 ask for 2 bytes. An offset of 12 is first cut to 10,
    // so the unsigned subtraction gives 0 and cannot wrap.
    DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(room, size_ - std::min(offset, size_)));
    if (wanted == 0 || !ReadFile(file_.Get(), into, wanted, &got, &from)) return 0;
    return got;
  }

 private:
  comframe::UniqueFile file_;
  std::uint64_t size_;
};

HttpResponse StaticFile(const std::wstring& file, const char* type) {
  std::shared_ptr<const FileBody> body = FileBody::Open(file);
  // Answer has already found the file, so a failed opening here mostly means that access was
  // refused.
  if (!body) return StatusPage("403 Forbidden");
  HttpResponse response;
  response.contentType = type;
  // An empty file sets no `file`, and the answer goes out with its empty body.
  if (body->Size() > 0) response.file = std::move(body);
  return response;
}

// To the directory's own URL, so that its page's relative links and form actions work.
HttpResponse Redirect(const std::string& location) {
  HttpResponse response = StatusPage("301 Moved Permanently");
  response.headers.emplace_back("Location", location);
  return response;
}

HttpResponse NotAllowed(const char* allowed) {
  HttpResponse response = StatusPage("405 Method Not Allowed");
  response.headers.emplace_back("Allow", allowed);
  return response;
}

// The comparison is exact, as HTTP method names are case-sensitive: "get" is not allowed.
bool IsOneOf(const std::string& method, std::initializer_list<const char*> methods) {
  for (const char* known : methods)
    if (method == known) return true;
  return false;
}

}  // namespace

Site::Site(std::wstring root, PageWorkers& workers) : root_(FullPath(root)), workers_(workers) {}

HttpResponse Site::Answer(const HttpRequest& request, const std::function<void(unsigned seconds)>& runsFor) const {
  const std::string& target = request.target;
  // The target must hold at least one character, since front() is undefined on an empty string.
  if (target.front() != '/') return StatusPage("400 Bad Request");
  std::size_t question = target.find('?');
  SiteNames found = UrlSiteNames(target);
  // A device is never opened: reading one can wait for ever, with a worker held.
  if (found.verdict == SiteNames::Device) return StatusPage("404 Not Found");
  if (found.verdict == SiteNames::Outside) return StatusPage("403 Forbidden");
  std::vector<std::wstring> names;
  for (const std::string& name : found.names) names.push_back(Widen(name, CP_UTF8));
  std::wstring file = Joined(names, root_, L'\\');
  if (IsDirectory(file)) {
    std::string_view path = std::string_view(target).substr(0, question);
    // The query is kept behind the added slash: "/docs?x=1" has the path "/docs" and goes to
    // "/docs/?x=1".
    if (path.back() != '/') return Redirect(std::string(path) + "/" + target.substr(path.size()));
    for (const wchar_t* document : kDefaultDocuments) {
      if (!IsFile(file + L'\\' + document)) continue;
      // The name is added as well as the path, so a page run for "/docs/" sees "/docs/default.asp"
      // as its script name. With no default document `file` stays a directory and the next check
      // answers 404.
      names.push_back(document);
      file += L'\\' + std::wstring(document);
      break;
    }
  }
  if (!IsFile(file)) return StatusPage("404 Not Found");

  if (IsPage(file)) {
    if (!IsOneOf(request.method, {"GET", "HEAD", "POST"})) return NotAllowed("GET, HEAD, POST");
    PageCall call;
    call.pagePath = file;
    call.siteRoot = root_;
    call.scriptName = Joined(names, L"", L'/');
    call.method = request.method;
    call.queryString = question == std::string::npos ? std::string() : target.substr(question + 1);
    call.headers = request.headers;
    call.remoteAddress = request.remoteAddress;
    call.serverPort = request.localPort;
    call.body = request.BodyBytes();
    return workers_.Run(call, runsFor);
  }
  const char* type = StaticTypeOf(file);
  if (!type) return StatusPage("404 Not Found");
  if (!IsOneOf(request.method, {"GET", "HEAD"})) return NotAllowed("GET, HEAD");
  return StaticFile(file, type);
}

}  // namespace asphost
