#include "page.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "comframe/raise.h"
#include "files.h"
#include "page_compiler.h"
#include "page_objects.h"
#include "script_engine.h"
#include "text.h"

namespace asphost {

namespace {

// Header names, the method and the address are ASCII; the ANSI code page reads them as IIS would.
std::wstring Ansi(std::string_view bytes) { return Widen(bytes, CP_ACP); }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// A file of the page in the code page given, or in UTF-8 when it starts with the UTF-8 mark.
std::wstring SourceText(std::string_view bytes, UINT codePage) {
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) return Widen(bytes.substr(kUtf8Mark.size()), CP_UTF8);
  return Widen(bytes, codePage);
}

// The page as text, and the code page that its answer starts in: its @CodePage, else UTF-8 for a
// file with the UTF-8 mark, else the system's ANSI code page.
struct PageText {
  std::wstring text;
  UINT codePage = CP_ACP;
  std::optional<std::wstring> unknownCodePage;  // an @CodePage that is no code page of the system
};

std::optional<UINT> CodePageNumber(std::wstring_view written) {
  if (written.empty() || written.size() > 5) return std::nullopt;
  UINT number = 0;
  for (wchar_t digit : written) {
    if (digit < L'0' || digit > L'9') return std::nullopt;
    number = number * 10 + (digit - L'0');
  }
  if (number == 0 || !IsValidCodePage(number)) return std::nullopt;
  return number;
}

PageText PageTextOf(std::string_view bytes) {
  // Each byte as one character: enough to read the directive, which is ASCII.
  std::wstring latin;
  latin.reserve(bytes.size());
  for (unsigned char byte : bytes) latin += static_cast<wchar_t>(byte);
  PageText page;
  page.codePage = bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark ? CP_UTF8 : GetACP();
  if (std::optional<std::wstring> written = DirectiveCodePage(latin)) {
    std::optional<UINT> number = CodePageNumber(*written);
    if (number) page.codePage = *number;
    else page.unknownCodePage = *written;
  }
  page.text = SourceText(bytes, page.codePage);
  return page;
}

// "Content-Type" gives HTTP_CONTENT_TYPE, as IIS names it.
std::wstring HttpVariableName(std::string_view header) {
  std::wstring name = L"HTTP_";
  for (char character : header)
    name += character == '-' ? L'_' : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(character)));
  return name;
}

std::wstring HostName(const PageCall& call) {
  for (const auto& [name, value] : call.headers)
    if (SameIgnoringCase(Ansi(name), L"Host")) return Ansi(value.substr(0, value.rfind(':')));
  return L"127.0.0.1";
}

std::string HeaderValue(const PageCall& call, std::wstring_view wanted) {
  for (const auto& [name, value] : call.headers)
    if (SameIgnoringCase(Ansi(name), wanted)) return value;
  return {};
}

// The request's own texts (the query, the headers' values) read in `codePage`.
NameValues ServerVariablesOf(const PageCall& call, std::size_t contentLength, UINT codePage) {
  auto text = [codePage](std::string_view bytes) { return Widen(bytes, codePage); };
  NameValues variables;
  variables.Add(L"REQUEST_METHOD", Ansi(call.method));
  variables.Add(L"CONTENT_TYPE", text(HeaderValue(call, L"Content-Type")));
  variables.Add(L"CONTENT_LENGTH", std::to_wstring(contentLength));
  variables.Add(L"QUERY_STRING", text(call.queryString));
  variables.Add(L"SCRIPT_NAME", call.scriptName);
  variables.Add(L"URL", call.scriptName);
  variables.Add(L"PATH_INFO", call.scriptName);
  variables.Add(L"PATH_TRANSLATED", call.pagePath);
  variables.Add(L"APPL_PHYSICAL_PATH", call.siteRoot + L'\\');
  variables.Add(L"SERVER_NAME", HostName(call));
  variables.Add(L"SERVER_PORT", std::to_wstring(call.serverPort));
  variables.Add(L"SERVER_PROTOCOL", L"HTTP/1.1");
  variables.Add(L"SERVER_SOFTWARE", L"asphost");
  variables.Add(L"REMOTE_ADDR", Ansi(call.remoteAddress));
  variables.Add(L"REMOTE_HOST", Ansi(call.remoteAddress));
  for (const auto& [name, value] : call.headers) variables.Add(HttpVariableName(name), text(value));
  for (const auto& [name, value] : call.variables) variables.Set(name, value);
  return variables;
}

// The collections are made when the page first asks, so the request is kept without its body,
// which moves into the input.
PageInput InputOf(PageCall& call, UINT codePage) {
  auto facts = std::make_shared<const PageCall>(PageCall{call.pagePath, call.siteRoot, call.scriptName, call.method,
                                                         call.queryString, call.headers, {}, call.remoteAddress,
                                                         call.serverPort, call.variables});
  const std::size_t contentLength = call.body.size();
  return PageInput{std::move(call.body),
                   [facts, contentLength](UINT current) { return ServerVariablesOf(*facts, contentLength, current); },
                   [facts](UINT current) { return ParseQuery(facts->queryString, current); },
                   call.pagePath,
                   call.siteRoot,
                   codePage};
}

std::wstring Hex(HRESULT code) {
  wchar_t text[9];
  std::swprintf(text, 9, L"%08lx", static_cast<unsigned long>(code));
  return text;
}

// The text of a file's line (from 1), without its line break.
std::wstring LineOf(std::wstring_view text, int line) {
  for (int at = 1; at < line && !text.empty(); ++at) {
    std::size_t end = text.find(L'\n');
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
  }
  std::wstring_view found = text.substr(0, text.find(L'\n'));
  if (!found.empty() && found.back() == L'\r') found.remove_suffix(1);
  return std::wstring(found);
}

// The page and the files it includes, by their names in the site (/inc/header.inc), so that an
// error can quote its line.
class PageSources {
 public:
  PageSources(const PageCall& call, std::wstring page, UINT codePage) : call_(call), codePage_(codePage) {
    texts_.emplace_back(call.scriptName, std::move(page));
  }

  const std::wstring& Page() const { return texts_.front().second; }

  std::optional<IncludedFile> Find(const std::wstring& from, bool isVirtual, std::wstring_view path) {
    std::wstring wanted = isVirtual ? std::wstring(path) : from.substr(0, from.rfind(L'/') + 1) + std::wstring(path);
    std::optional<std::vector<std::wstring>> names = SiteNamesOf(wanted, true);
    if (!names || names->empty()) return std::nullopt;
    std::wstring file = call_.siteRoot;
    std::wstring name;
    for (const std::wstring& part : *names) {
      file += L'\\' + part;
      name += L'/' + part;
    }
    std::optional<std::string> bytes = IsWithin(FullPath(file), call_.siteRoot) ? ReadWholeFile(file) : std::nullopt;
    if (!bytes) return std::nullopt;
    texts_.emplace_back(name, SourceText(*bytes, codePage_));
    return IncludedFile{texts_.back().second, name};
  }

  std::wstring LineText(const PagePlace& place) const {
    for (const auto& [name, text] : texts_)
      if (name == place.file) return LineOf(text, place.line);
    return {};
  }

 private:
  const PageCall& call_;
  UINT codePage_;  // that of the page, which its includes share
  std::vector<std::pair<std::wstring, std::wstring>> texts_;
};

struct PageError {
  std::wstring source;
  HRESULT code;
  std::wstring description;
  std::optional<PagePlace> place;  // none when the error belongs to no line of the page
};

// What IIS shows for a script error, with the file and line; also told on stderr for the author.
HttpResponse ErrorPage(const PageSources& sources, ScriptLanguage language, PageError error) {
  if (error.source.empty()) error.source = language == ScriptLanguage::kJScript ? L"JScript" : L"VBScript";
  // IIS's own sources say "error" themselves: "Microsoft VBScript runtime error".
  if (!EndsWithIgnoringCase(error.source, L"error")) error.source += L" error";
  if (error.description.empty())  // Wine's engine leaves its own errors without a text
    error.description = Wide(comframe::ErrorFrom(error.code, nullptr, IID_NULL).description);
  if (error.description.empty()) error.description = L"(no description)";
  std::wstring where = error.place ? error.place->file + L", line " + std::to_wstring(error.place->line) : L"";
  std::wstring heading = error.source + L" '" + Hex(error.code) + L"'";
  std::wstring lineText = error.place ? sources.LineText(*error.place) : L"";
  std::wstring page = L"<html><body>\r\n<h1>Script error</h1>\r\n<p>" + HtmlEncode(heading) + L"</p>\r\n<p>" +
                      HtmlEncode(error.description) + L"</p>\r\n";
  if (!where.empty()) page += L"<p>" + HtmlEncode(where) + L"</p>\r\n";
  if (!lineText.empty()) page += L"<pre>" + HtmlEncode(lineText) + L"</pre>\r\n";
  page += L"</body></html>\r\n";
  HttpResponse response;
  response.status = "500 Internal Server Error";
  response.body = Narrow(page, CP_ACP);
  response.pageFailed = true;
  response.logNote = Narrow(where, CP_UTF8) + (where.empty() ? "" : ": ") + Narrow(heading, CP_UTF8) + ": " +
                     Narrow(error.description, CP_UTF8);
  return response;
}

HttpResponse ResponseOf(const PageOutput& output) {
  HttpResponse response;
  response.status = Narrow(output.status, CP_ACP);
  response.contentType = Narrow(output.contentType, CP_ACP);
  if (!output.charset.empty()) response.contentType += "; charset=" + Narrow(output.charset, CP_ACP);
  response.body = output.body;
  return response;
}

}  // namespace

ComApartment::ComApartment() {
  if (FAILED(CoInitialize(nullptr))) throw std::runtime_error("COM does not start");
}

ComApartment::~ComApartment() { CoUninitialize(); }

HttpResponse TimedOutPage(const std::wstring& scriptName, unsigned seconds) {
  HttpResponse response;
  response.status = "500 Internal Server Error";
  response.body = "<html><body>\r\n<p>Active Server Pages error 'ASP 0113'</p>\r\n<p>Script timed out</p>\r\n<p>" +
                  Narrow(HtmlEncode(scriptName), CP_UTF8) +
                  "</p>\r\n<p>The maximum amount of time for a script to execute was exceeded. You can change this "
                  "limit by specifying a new value for the property Server.ScriptTimeout or by changing the value "
                  "in the IIS administration tools.</p>\r\n</body></html>\r\n";
  response.pageFailed = true;
  response.logNote = Narrow(scriptName, CP_UTF8) + ": ASP 0113 Script timed out (after " + std::to_string(seconds) +
                     " s); the page was stopped";
  return response;
}

HttpResponse RunPage(PageCall call, const PageLimits& limits) {
  std::optional<std::string> source = ReadWholeFile(call.pagePath);
  if (!source) {
    HttpResponse missing = StatusPage("404 Not Found");
    missing.pageFailed = true;
    return missing;
  }
  PageText page = PageTextOf(*source);
  PageSources sources(call, std::move(page.text), page.codePage);
  ScriptLanguage language = ScriptLanguage::kVBScript;
  try {
    if (page.unknownCodePage)
      throw PageSyntaxError{{call.scriptName, 1},
                            L"The code page '" + *page.unknownCodePage + L"' is not one the system knows."};
    CompiledPage compiled = CompilePage(sources.Page(), call.scriptName,
                                        [&](const std::wstring& from, bool isVirtual, std::wstring_view path) {
                                          return sources.Find(from, isVirtual, path);
                                        });
    language = compiled.language;
    const std::wstring scriptName = call.scriptName;
    ScriptClock clock(limits.scriptSeconds, limits.timeoutChanged, [&clock, &limits, scriptName] {
      if (limits.stuck) limits.stuck(TimedOutPage(scriptName, clock.Seconds()));
    });
    PageObjects objects(InputOf(call, page.codePage), clock);
    bool timedOut = false;
    std::optional<ScriptFailure> failure = RunScript(language, compiled.script, objects.Items(), clock, timedOut);
    objects.EndPage();
    if (timedOut) return TimedOutPage(scriptName, clock.Seconds());
    if (!failure || objects.Output().ended) return ResponseOf(objects.Output());
    return ErrorPage(sources, language,
                     {failure->source, failure->code, failure->description, compiled.PlaceOf(failure->line)});
  } catch (const PageSyntaxError& error) {
    return ErrorPage(sources, language, {L"asphost", E_FAIL, error.description, error.place});
  } catch (const portable::Error& error) {
    return ErrorPage(sources, language, {std::wstring(Wide(error.source)), comframe::HResultOf(error.number),
                                         std::wstring(Wide(error.description)), std::nullopt});
  }
}

}  // namespace asphost
