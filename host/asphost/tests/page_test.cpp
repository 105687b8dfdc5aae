// Pages run by the local page host in this process, as it runs them for a request: the page
// languages and includes, the intrinsic objects a script sees, error reports naming the file and
// line, and the lifetime of what Server.CreateObject makes. A probe component of this program's
// own (ProgID AspHostTest.Probe) tells which scripting context it was handed and when it went.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asp_host.h"
#include "asphost.h"
#include "comframe/module.h"
#include "comframe/object.h"
#include "comframe/ownership.h"
#include "files.h"
#include "page.h"
#include "page_objects.h"
#include "text.h"

// The description that the comframe code linked into this program asks for. It is a local static,
// so it is built at the first call and the returned reference stays valid.
const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription self{LIBID_ASPHost, 1, 0, {}, {}};
  return self;
}

namespace asphost {
namespace {

using comframe::ComPtr;

// {6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}
constexpr CLSID kProbeClass = {0x6f1e2d3c, 0x4b5a, 0x4978, {0x86, 0x95, 0xa4, 0xb3, 0xc2, 0xd1, 0xe0, 0xf9}};
// The pages pass this name to Server.CreateObject; RegisterProbe ties it to kProbeClass.
constexpr wchar_t kProbeProgId[] = L"AspHostTest.Probe";

// What one probe saw.
struct ProbeRecord {
  IUnknown* context = nullptr;  // the identity of the context OnStartPage gave; compared while alive
  std::wstring query;           // the context's Request.QueryString("n")
  // Counted rather than flagged, so that a second call of OnStartPage or OnEndPage shows as 2.
  int starts = 0;
  int ends = 0;
  bool uploadAliveAtEnd = false;  // QPZuvOdioadFile.dll still had objects at OnEndPage
  bool destroyed = false;
};

// One record for each probe made, in order of creation. The records outlive their probes, which is
// how a test can still see that a probe was destroyed; RegisterProbe empties the list for each
// test.
std::vector<ProbeRecord> probes;
ComPtr<IUnknown> kept_context;  // a context the test holds on to past the request, when it asks

// S_FALSE while the library still has live objects, S_OK when it has none, and E_FAIL when it is
// not loaded or lacks the export. GetModuleHandleW neither loads the library nor holds it, so
// asking does not alter the answer.
HRESULT UploadLibraryCanUnload() {
  HMODULE library = GetModuleHandleW(L"QPZuvOdioadFile.dll");
  if (!library) return E_FAIL;
  auto canUnload = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
  return canUnload ? canUnload() : E_FAIL;
}

std::wstring QueryValueOf(IScriptingContext* context) {
  ComPtr<IRequest> request;
  ComPtr<IRequestDictionary> query;
  // A text of its own for a failed lookup, so that it cannot be taken for a query without "n",
  // which gives an empty string.
  if (FAILED(context->get_Request(request.GetAddressOf())) || FAILED(request->get_QueryString(query.GetAddressOf())))
    return L"(no query)";
  VARIANT key, value;
  V_VT(&key) = VT_BSTR;
  V_BSTR(&key) = SysAllocString(L"n");
  // Emptied before the call, because VariantClear below runs on it even when get_Item fails.
  VariantInit(&value);
  // The text is copied into `found` before VariantClear frees the string it came from.
  std::wstring found = SUCCEEDED(query->get_Item(key, &value)) && V_VT(&value) == VT_BSTR ? V_BSTR(&value) : L"";
  VariantClear(&key);
  VariantClear(&value);
  return found;
}

// OnStartPage and OnEndPage by name, as a component's type information would offer them.
class Probe final : public comframe::Object<Probe, IDispatch> {
 public:
  // The index is read before the body adds the record, so it is that of the new record. An index
  // stays good when the vector grows and moves its records; a reference would not.
  Probe() : index_(probes.size()) { probes.emplace_back(); }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // Asking for more than one name means asking for argument names too, which the probe does not
    // offer.
    if (count != 1) return DISP_E_UNKNOWNNAME;
    if (SameIgnoringCase(names[0], L"OnStartPage")) *ids = 1;
    else if (SameIgnoringCase(names[0], L"OnEndPage")) *ids = 2;
    else return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    ProbeRecord& record = probes[index_];
    // OnEndPage. The library is asked at this moment because the page's other objects should still
    // be alive now, while after the run they should be gone.
    if (id == 2) {
      ++record.ends;
      record.uploadAliveAtEnd = UploadLibraryCanUnload() == S_FALSE;
      return S_OK;
    }
    // OnStartPage takes exactly one argument, the scripting context as an IDispatch; a wrong type
    // is refused with the same code as a wrong count.
    if (id != 1 || params->cArgs != 1 || V_VT(&params->rgvarg[0]) != VT_DISPATCH) return DISP_E_BADPARAMCOUNT;
    ++record.starts;
    ComPtr<IScriptingContext> context;
    if (FAILED(V_DISPATCH(&params->rgvarg[0])->QueryInterface(IID_PPV_ARGS(context.GetAddressOf()))))
      return E_NOINTERFACE;
    // COM promises one IUnknown pointer per object whatever interface it is asked through, so two
    // probes given the same context record equal pointers.
    context.As(&context_);
    record.context = context_.Get();
    record.query = QueryValueOf(context.Get());
    // The query "n=keep" makes this extra reference, which outlives the page and lets a test count
    // what else still holds the context.
    if (record.query == L"keep") kept_context = context_;
    return S_OK;
  }

  // Runs when the last reference goes, so `destroyed` stays false if the host or the engine still
  // holds the probe.
  ~Probe() override { probes[index_].destroyed = true; }

 private:
  std::size_t index_;
  ComPtr<IUnknown> context_;  // held to the end, as a component holds its page's objects
};

class ProbeFactory final : public comframe::Object<ProbeFactory, IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<Probe> probe = comframe::Adopt(new Probe());
    // QueryInterface gives the caller a reference of its own; the local pointer lets go on return,
    // leaving the probe's life to the page that asked for it.
    return probe->QueryInterface(iid, out);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// For answers of pages without a code page of their own, which are written in the system's ANSI
// code page.
std::wstring Text(const std::string& bytes) { return Widen(bytes, CP_ACP); }

// A site in a fresh directory; the probe's class is offered while it lives.
class PageTest : public testing::Test {
 protected:
  void SetUp() override {
    // Gives the test's thread an apartment, needed by the class registration and the pages run on
    // it. SUCCEEDED also accepts S_FALSE, the answer when the thread already had one.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run side by side out of each other's directories.
    root_ = std::wstring(temp) + L"asphost_page_test_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\inc").c_str(), nullptr);
    RegisterProbe();
  }
  void TearDown() override {
    // The ProgID stays: tests in other processes use it meanwhile, and it names no server, so
    // only a process that offers the class itself can create one.
    if (cookie_) CoRevokeClassObject(cookie_);
    // A context kept by a test must be let go before CoUninitialize, as COM objects may not be
    // released after their apartment has gone.
    kept_context.Reset();
    CoUninitialize();
    RemoveTree(root_);
  }

  // Replaces an existing file, so a test can use one name for page after page. The bytes go out
  // unchanged, which leaves line ends and encoding to the caller. Of the subdirectories only "inc"
  // exists.
  void Write(const std::wstring& name, const std::string& text) {
    HANDLE file = CreateFileW((root_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }

  // The page `name` (below the root, with \) for a GET with `query`.
  PageCall Call(const std::wstring& name, const std::string& query = "") const {
    PageCall call;
    call.pagePath = root_ + L"\\" + name;
    call.siteRoot = root_;
    call.scriptName = L"/" + name;
    // A path has backslashes and a script name slashes: "inc\a.asp" becomes "/inc/a.asp".
    for (wchar_t& character : call.scriptName)
      if (character == L'\\') character = L'/';
    call.queryString = query;
    return call;
  }

  // Writes the page and runs it with the default limits; a test that needs other limits or request
  // fields calls RunPage itself.
  HttpResponse Run(const std::wstring& name, const std::string& page, const std::string& query = "") {
    Write(name, page);
    return RunPage(Call(name, query));
  }

  std::wstring root_;

 private:
  // Two steps make the probe creatable: the registry leads from the ProgID to the class, and the
  // class object registered with COM leads from the class to the factory in this process.
  void RegisterProbe() {
    HKEY key;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, (std::wstring(kProbeProgId) + L"\\CLSID").c_str(), &key), ERROR_SUCCESS);
    // A class id in text form has 38 characters with its braces, 39 with the closing null, so 40
    // are enough.
    wchar_t clsid[40];
    StringFromGUID2(kProbeClass, clsid, 40);
    // The size is in bytes and must count the closing null, as REG_SZ data includes it.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                   static_cast<DWORD>((wcslen(clsid) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ComPtr<IClassFactory> factory = comframe::Adopt(new ProbeFactory());
    // REGCLS_MULTIPLEUSE lets the one factory serve any number of creations; with a single-use
    // registration the second probe of a page could not be made.
    ASSERT_EQ(CoRegisterClassObject(kProbeClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    probes.clear();
  }

  static void RemoveTree(const std::wstring& directory) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        // Without this the recursion would enter the same directory again through "." and climb
        // out of the test's directory through "..".
        if (name == L"." || name == L"..") continue;
        std::wstring path = directory + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
        else DeleteFileW(path.c_str());
      } while (FindNextFileW(search, &found));
      // Closed before the directory is removed, because an open search handle keeps it in use. By
      // then its contents are gone, which RemoveDirectoryW requires.
      FindClose(search);
    }
    RemoveDirectoryW(directory.c_str());
  }

  // Zero until the class is registered, so TearDown skips the revoking when SetUp did not get that
  // far.
  DWORD cookie_ = 0;
};

// ---- lifetime of what the page creates

constexpr char kTwoProbes[] =
    "<% Set a = Server.CreateObject(\"AspHostTest.Probe\")\r\n"
    "Set b = Server.CreateObject(\"AspHostTest.Probe\") %>done";

TEST_F(PageTest, EachRequestHandsOneContextToEveryObjectAndReleasesThemAll) {
  // Two requests with different queries, so that a context left over from the first would show the
  // wrong value in the second.
  for (const char* request : {"1", "2"}) {
    HttpResponse response = Run(L"probe.asp", kTwoProbes, std::string("n=") + request);
    ASSERT_EQ(response.body, "done");
    ASSERT_EQ(probes.size() % 2, 0u);
    // These references are good until the next page runs, which adds records and may move the
    // vector.
    const ProbeRecord& a = probes[probes.size() - 2];
    const ProbeRecord& b = probes.back();
    EXPECT_NE(a.context, nullptr);
    // Both contexts are gone by now; the pointers are compared as values and must not be followed.
    // Contexts of different requests are not compared, since a new one may get the address of an
    // old one.
    EXPECT_EQ(a.context, b.context) << "the two objects of one page got different contexts";
    for (const ProbeRecord* probe : {&a, &b}) {
      EXPECT_EQ(probe->query, Text(request)) << "the context is not this request's";
      EXPECT_EQ(probe->starts, 1);
      EXPECT_EQ(probe->ends, 1);
      EXPECT_TRUE(probe->destroyed) << "an object outlived its request";
    }
  }
  // Two requests with two probes each; more would mean that the host created an object twice.
  EXPECT_EQ(probes.size(), 4u);
}

TEST_F(PageTest, TheContextAndItsRequestAreReleasedWithThePage) {
  Run(L"probe.asp", "<% Set a = Server.CreateObject(\"AspHostTest.Probe\") %>", "n=keep");
  ASSERT_TRUE(kept_context);
  ComPtr<IScriptingContext> context;
  ASSERT_EQ(kept_context.As(&context), S_OK);
  ComPtr<IRequest> request;
  ASSERT_EQ(context->get_Request(request.GetAddressOf()), S_OK);
  // The references taken here are given back first, so that the count below speaks of the host's
  // references alone.
  context.Reset();
  // Detach hands over the reference without releasing it, so that Release can be called by hand
  // and its count read: 0 means that this was the last one.
  IUnknown* last = kept_context.Detach();
  EXPECT_EQ(last->Release(), 0u) << "the host still holds the page's scripting context";
  // Checked after the context, because a living context may itself hold the Request.
  EXPECT_EQ(request.Detach()->Release(), 0u) << "the host still holds the page's Request";
}

// The probe looks at the upload library from inside the page's end, the test after the run:
// S_FALSE and then S_OK show that the UploadFile lived just as long as its page. A library that is
// not loaded gives E_FAIL and fails both checks.
TEST_F(PageTest, TheUploadComponentsObjectsAreDestroyedAfterEachRequest) {
  const char page[] =
      "<% Set up = Server.CreateObject(\"QPZUVOdioadFile.UploadFile\")\r\n"
      "up.MaxFileSize = 1000\r\n"
      "Set probe = Server.CreateObject(\"AspHostTest.Probe\") %>";
  for (int request = 0; request < 2; ++request) {
    HttpResponse response = Run(L"upload.asp", page);
    ASSERT_FALSE(response.pageFailed) << response.body;
    EXPECT_TRUE(probes.back().uploadAliveAtEnd) << "the page's UploadFile was gone before its end";
    EXPECT_EQ(UploadLibraryCanUnload(), S_OK) << "an UploadFile outlived request " << request;
  }
}

// ---- languages and includes

TEST_F(PageTest, PagesOfBothLanguagesWriteTheirTextAndExpressions) {
  // The literal text holds a quote and, for JScript, a backslash, which must come through the
  // generated script unchanged. The line end right after a language directive is dropped, while
  // those after other blocks stay: 6 * 7 gives "42", a line end, then "six".
  struct Case {
    const char* name;
    std::string page;
    std::string expected;
  } cases[] = {
      {"VBScript by default", "a\"b\r\n<% x = 6 %><%= x * 7 %>\r\n<% If x = 6 Then %>six<% End If %>",
       "a\"b\r\n42\r\nsix"},
      {"JScript", "<%@ Language=\"JScript\" %>\r\na\"b\\c\r\n<% var x = 6; %><%= x * 7 %>\r\n<% if (x == 6) { %>six<% } %>",
       "a\"b\\c\r\n42\r\nsix"},
      {"JScript, any letter case", "<%@ LANGUAGE=jscript %><%= [1, 2].length %>", "2"},
      {"VBScript named", "<%@ Language=VBScript %>\r\n<%= UCase(\"v\") %>", "V"},
      {"JScript, the request's collections",
       "<%@ Language=JScript %><% var v = Request.ServerVariables, name = \"REQUEST_METHOD\"; %>"
       "<%= Request.ServerVariables(name) + v.Item(\"request_method\") + v(name) %>",
       "GETGETGET"},
  };
  for (const Case& test : cases) {
    HttpResponse response = Run(L"page.asp", test.page);
    EXPECT_FALSE(response.pageFailed) << test.name << ": " << response.body;
    EXPECT_EQ(response.body, test.expected) << test.name;
  }
}

TEST_F(PageTest, IncludesComeInPlaceAndStayWithinTheSite) {
  // "tail.inc" is given without a directory and is found in "inc", so a `file` include is resolved
  // from the file that holds it, not from the page. `virtual` starts at the site's root.
  Write(L"inc\\head.inc", "[head <!--#include file=\"tail.inc\" -->]");
  Write(L"inc\\tail.inc", "<%= \"tail\" %>");
  struct Case {
    const char* page;
    const char* expected;  // the body, or a part of the error page
    bool fails;
  } cases[] = {
      {"a<!--#include file=\"inc/head.inc\"-->b", "a[head tail]b", false},
      {"a<!-- #INCLUDE virtual=\"/inc/tail.inc\" -->b", "atailb", false},
      {"<!-- an ordinary comment -->", "<!-- an ordinary comment -->", false},
      {"<!--#include file=\"../outside.inc\"-->", "was not found within the site", true},
      {"<!--#include file=\"inc\\..\\..\\outside.inc\"-->", "was not found within the site", true},
      {"<!--#include virtual=\"/missing.inc\"-->", "was not found within the site", true},
      {"<!--#include file=\"self.asp\"-->", "Includes nest too deeply", true},
  };
  for (const auto& test : cases) {
    // The page always has the name self.asp, so the case that includes "self.asp" includes itself
    // and runs into the nesting limit.
    Write(L"self.asp", test.page);
    HttpResponse response = RunPage(Call(L"self.asp"));
    EXPECT_EQ(response.pageFailed, test.fails) << test.page << ": " << response.body;
    if (test.fails) EXPECT_NE(response.body.find(test.expected), std::string::npos) << test.page << ": " << response.body;
    else EXPECT_EQ(response.body, test.expected) << test.page;
  }
}

// ---- error reports

TEST_F(PageTest, AScriptErrorNamesTheFileTheLineAndTheError) {
  // The error is on this file's third line but is included from the page's second, so the report
  // must use the include's own numbering.
  Write(L"inc\\broken.inc", "<%\r\nok = 1\r\nErr.Raise 9 %>");
  // Line numbers count from 1 over the whole source, text and script alike: in the first case the
  // lines up to "<p>x</p>" are 1 to 5, and Err.Raise is on 6. VBScript's error 5 is shown as
  // 800a0005, the number added to 800a0000. An unclosed block is reported where it opens.
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::string> shown;
  } cases[] = {
      {"VBScript runtime",
       "<html>\r\n<% Dim n\r\nn = 0 %>\r\n<% If n = 0 Then %>\r\n<p>x</p>\r\n<% Err.Raise 5 %>\r\n<% End If %>",
       {"/page.asp, line 6", "VBScript", "800a0005", "<pre>&lt;% Err.Raise 5 %&gt;</pre>"}},
      {"VBScript, in an include", "line 1\r\n<!--#include file=\"inc/broken.inc\"-->\r\n",
       {"/inc/broken.inc, line 3", "800a0009"}},
      {"VBScript syntax", "<% x = \r\n%>", {"/page.asp, line 1", "VBScript"}},
      {"JScript runtime", "<%@ Language=JScript %>\r\n<%\r\nvar x = 1;\r\nnoSuchThing();\r\n%>",
       {"/page.asp, line 4", "JScript"}},
      {"a component's error", "\r\n<% Set up = Server.CreateObject(\"QPZUVOdioadFile.UploadFile\")\r\nup.OnStartPage Nothing %>",
       {"/page.asp, line 3", "QPZUVOdioadFile"}},
      {"an unclosed block", "a\r\nb <% x = 1", {"/page.asp, line 2", "has no closing %&gt;"}},
      {"an unknown language", "<%@ Language=Perl %>", {"/page.asp, line 1", "Perl"}},
      {"an unknown class", "<% Set x = Server.CreateObject(\"No.Such.Class\") %>", {"/page.asp, line 1", "No.Such.Class"}},
  };
  for (const Case& test : cases) {
    HttpResponse response = Run(L"page.asp", test.page);
    EXPECT_TRUE(response.pageFailed) << test.name;
    EXPECT_EQ(response.status, "500 Internal Server Error") << test.name;
    // Parts are looked for, not the whole page, and in the form HTML gives them: "%>" is shown as
    // "%&gt;".
    for (const std::string& part : test.shown)
      EXPECT_NE(response.body.find(part), std::string::npos) << test.name << ": no " << part << " in " << response.body;
  }
}

// Response.End leaves the script early without counting as an error, so the answer is not a failed
// one and the "b" after it is missing. Both languages are run, as each engine has its own way of
// unwinding.
TEST_F(PageTest, ResponseEndKeepsWhatWasWrittenAndStopsThePage) {
  for (const char* page : {"a<% Response.End %>b", "<%@ Language=JScript %>a<% Response.End(); %>b"}) {
    HttpResponse response = Run(L"end.asp", page);
    EXPECT_FALSE(response.pageFailed) << page << ": " << response.body;
    EXPECT_EQ(response.body, "a") << page;
  }
}

// ---- the intrinsic objects

TEST_F(PageTest, RequestResponseAndServerAsAPageSeesThem) {
  // One call serves all the cases, with just the page's source rewritten. The query repeats "n"
  // and uses both "%20" and "+" for a space: the collection joins the repeated values as "a b, c",
  // while QUERY_STRING keeps the text as it came.
  PageCall call = Call(L"objects.asp", "n=a%20b&n=c&q=x+y");
  call.method = "POST";
  // The port in Host must not show in SERVER_NAME, and X-Custom-Thing is read back as
  // HTTP_X_CUSTOM_THING.
  call.headers = {{"Content-Type", "text/plain"}, {"X-Custom-Thing", "seen"}, {"Host", "example.test:8080"}};
  // No Content-Length header is given, so the 5 expected for CONTENT_LENGTH and TotalBytes comes
  // from the body itself.
  call.body = "12345";
  call.remoteAddress = "127.0.0.9";
  call.serverPort = 8080;
  call.variables = {{L"remote_addr", L"10.1.2.3"}, {L"EXTRA", L"given"}};
  struct Case {
    std::string expression;
    std::wstring expected;
  } cases[] = {
      {"Request.ServerVariables(\"PATH_TRANSLATED\")", root_ + L"\\objects.asp"},
      {"Request.ServerVariables(\"request_method\")", L"POST"},
      {"Request.ServerVariables(\"CONTENT_TYPE\")", L"text/plain"},
      {"Request.ServerVariables(\"CONTENT_LENGTH\")", L"5"},
      {"Request.ServerVariables(\"QUERY_STRING\")", L"n=a%20b&n=c&q=x+y"},
      {"Request.ServerVariables(\"SCRIPT_NAME\")", L"/objects.asp"},
      {"Request.ServerVariables(\"URL\")", L"/objects.asp"},
      {"Request.ServerVariables(\"PATH_INFO\")", L"/objects.asp"},
      {"Request.ServerVariables(\"SERVER_NAME\")", L"example.test"},
      {"Request.ServerVariables(\"SERVER_PORT\")", L"8080"},
      {"Request.ServerVariables(\"REMOTE_ADDR\")", L"10.1.2.3"},
      {"Request.ServerVariables(\"EXTRA\")", L"given"},
      {"Request.ServerVariables(\"HTTP_X_CUSTOM_THING\")", L"seen"},
      {"Request.ServerVariables(\"NO_SUCH_VARIABLE\")", L""},
      {"Request.ServerVariables.Item(\"request_method\")", L"POST"},
      {"TypeName(Request.ServerVariables(\"NO_SUCH_VARIABLE\"))", L"Empty"},
      {"Request.QueryString(\"N\")", L"a b, c"},
      {"Request.QueryString.Item(\"q\")", L"x y"},
      {"Request.QueryString(\"q\")", L"x y"},
      {"Request.TotalBytes", L"5"},
      {"Server.HTMLEncode(\"<a href=\"\"x\"\">&</a>\")", L"&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
      {"Server.URLEncode(\"a b/c&d\")", L"a+b%2Fc%26d"},
      {"Server.MapPath(\"/inc/x.inc\")", root_ + L"\\inc\\x.inc"},
      {"Server.MapPath(\"y.txt\")", root_ + L"\\y.txt"},
  };
  for (const Case& test : cases) {
    Write(L"objects.asp", "<%= " + test.expression + " %>");
    HttpResponse response = RunPage(call);
    EXPECT_FALSE(response.pageFailed) << test.expression << ": " << response.body;
    EXPECT_EQ(Text(response.body), test.expected) << test.expression;
  }
}

TEST_F(PageTest, ThePageSetsItsStatusAndContentType) {
  HttpResponse response =
      Run(L"status.asp", "<% Response.Status = \"404 Not Here\"\r\nResponse.ContentType = \"text/plain\" %>gone");
  // A status chosen by the page is not a failure: pageFailed stays false although the status is a
  // 404.
  EXPECT_EQ(response.status, "404 Not Here");
  EXPECT_EQ(response.contentType, "text/plain");
  EXPECT_EQ(response.body, "gone");
  EXPECT_FALSE(response.pageFailed);
}

// The page's time: the host's to begin with, set by the page (the host hears each new value), never
// below a second. (A page past it is stopped in the serve tests: Wine's engines cannot be
// interrupted, so its process must end.)
TEST_F(PageTest, ScriptTimeoutStartsAtTheHostsAndThePageSetsIt) {
  Write(L"timeout.asp", "<% Response.Write Server.ScriptTimeout\r\nServer.ScriptTimeout = 600\r\n"
                        "Response.Write \" \" & Server.ScriptTimeout %>");
  PageLimits limits;
  limits.scriptSeconds = 7;
  std::vector<unsigned> heard;
  // Hears what the page sets, not the value it starts with: `heard` ends up with 600 and without
  // the 7.
  limits.timeoutChanged = [&](unsigned seconds) { heard.push_back(seconds); };
  HttpResponse response = RunPage(Call(L"timeout.asp"), limits);
  EXPECT_EQ(response.body, "7 600");
  EXPECT_EQ(heard, std::vector<unsigned>{600});
  // Run passes no limits, so this is the default time, 90 seconds.
  EXPECT_EQ(Run(L"default.asp", "<%= Server.ScriptTimeout %>").body, "90");
  // Values below 1 are refused with an error in the page instead of being raised to 1 silently.
  for (const char* seconds : {"0", "-5"}) {
    response = Run(L"zero.asp", std::string("<% Server.ScriptTimeout = ") + seconds + " %>");
    EXPECT_TRUE(response.pageFailed) << seconds;
    EXPECT_NE(response.body.find("at least 1 second"), std::string::npos) << response.body;
  }
}

TEST_F(PageTest, MapPathRefusesWhatLeavesTheSite) {
  // The third path goes down into "inc", back to the root, then one above it, so the whole path
  // has to be followed and not just its start.
  for (const char* path : {"/../x", "../x", "/inc/../../x"}) {
    HttpResponse response = Run(L"map.asp", std::string("<%= Server.MapPath(\"") + path + "\") %>");
    EXPECT_TRUE(response.pageFailed) << path << ": " << response.body;
    EXPECT_NE(response.body.find("leaves the site"), std::string::npos) << path << ": " << response.body;
  }
}

// ---- code pages

constexpr char kNihon[] = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本 in UTF-8

TEST_F(PageTest, ThePagesCodePageReadsItsSourceAndWritesItsAnswer) {
  // Two characters in six bytes, so Len tells how the source was read: 2 when it was taken as
  // UTF-8.
  const std::string nihon = kNihon;
  // "%E6%97%A5" is one character in UTF-8 and three in a single-byte code page, hence the lengths
  // 1 and 3; the cases without a directive expect the system's ANSI code page to be a single-byte
  // one. The query is decoded when it is read, so a code page put before that still counts. One
  // expected literal is split before "65001" because a hex escape would take in the digits that
  // follow.
  struct Case {
    const char* name;
    std::string page;
    std::string query;
    std::string expected;  // the body's bytes
  } cases[] = {
      {"a UTF-8 page by its directive", "<%@ CodePage=65001 %>" + nihon + "<%= Len(\"" + nihon + "\") %>", "",
       nihon + "2"},
      {"a UTF-8 file with its mark and no directive", "\xEF\xBB\xBF" + nihon + "<%= Len(\"" + nihon + "\") %>", "",
       nihon + "2"},
      {"the mark, and the directive in any case and order",
       "\xEF\xBB\xBF<%@ codepage=65001 LANGUAGE=\"JScript\" %><%= \"" + nihon + "\".length %>", "", "2"},
      // 0xE9 is й under 1251, which is D0 B9 in UTF-8.
      {"a single-byte page of another code page",
       "<%@ Language=VBScript CODEPAGE=\"1251\" %>\xE9<% Response.CodePage = 65001 %>\xE9", "", "\xE9\xD0\xB9"},
      {"a put changes the output after it",
       "<%@ CodePage=1252 %>\xE9<% Response.CodePage = 65001 %>\xE9<%= Response.CodePage %>", "", "\xE9\xC3\xA9" "65001"},
      {"the query in the page's code page", "<%@ CodePage=65001 %><%= Len(Request.QueryString(\"q\")) %>",
       "q=%E6%97%A5", "1"},
      {"the query in the ANSI code page", "<%= Len(Request.QueryString(\"q\")) %>", "q=%E6%97%A5", "3"},
      {"the query in the code page put before it is read",
       "<% Response.CodePage = 65001 %><%= Len(Request.QueryString(\"q\")) %>", "q=%E6%97%A5", "1"},
      {"the server variables in the page's code page",
       "<%@ CodePage=65001 %><%= Len(Request.ServerVariables(\"QUERY_STRING\")) %>", nihon, "2"},
      {"URLEncode writes UTF-8 under 65001", "<%@ CodePage=65001 %><%= Server.URLEncode(\"" + nihon + " \xC3\xA9\") %>",
       "", "%E6%97%A5%E6%9C%AC+%C3%A9"},
      {"URLEncode writes the ANSI bytes otherwise", "<%= Server.URLEncode(\"\xE9\") %>", "", "%E9"},
  };
  for (const Case& test : cases) {
    HttpResponse response = Run(L"cp.asp", test.page, test.query);
    EXPECT_FALSE(response.pageFailed) << test.name << ": " << response.body;
    EXPECT_EQ(response.body, test.expected) << test.name;
    // The code page alone adds no charset to the content type.
    EXPECT_EQ(response.contentType, "text/html") << test.name;
  }
}

TEST_F(PageTest, CharsetJoinsTheContentTypeAndUnknownCodePagesAreRefused) {
  HttpResponse charset = Run(L"cs.asp", "<% Response.Charset = \"utf-8\" %><%= Response.Charset %>");
  EXPECT_EQ(charset.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(charset.body, "utf-8");
  // An unknown number, a name in place of a number, and an unknown number put while the script
  // runs are all refused with the same message.
  for (const char* page : {"<%@ CodePage=4711 %>x", "<%@ CodePage=utf8 %>x", "<% Response.CodePage = 4711 %>x"}) {
    HttpResponse refused = Run(L"cs.asp", page);
    EXPECT_TRUE(refused.pageFailed) << page << ": " << refused.body;
    EXPECT_NE(refused.body.find("is not one the system knows"), std::string::npos) << page << ": " << refused.body;
  }
}

// The upload component reads the names and fields of a UTF-8 page in UTF-8, through the host's
// Response.CodePage; the literal text of the page around them is UTF-8 too.
TEST_F(PageTest, TheUploadComponentReadsAUtf8PagesFormInUtf8) {
  const std::string nihon = kNihon, zoe = "Zo\xC3\xAB ";
  PageCall call = Call(L"receive.asp");
  call.method = "POST";
  call.headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"}};
  // The file's content ends in 0xFF, which no UTF-8 text contains, so a component that converted
  // it as text would not store the same bytes.
  call.body = "--XyZ\r\nContent-Disposition: form-data; name=\"" + nihon + "\"\r\n\r\n" + zoe + nihon +
              "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + nihon +
              ".txt\"\r\nContent-Type: text/plain\r\n\r\n\xC3\xA9\xFF\r\n--XyZ--\r\n";
  // The result of UploadFile is written in front of the file name. The expected body has nothing
  // there, so an error text returned by the upload would show up in the comparison.
  Write(L"receive.asp", "<%@ CodePage=65001 %><% Set up = Server.CreateObject(\"QPZUVOdioadFile.UploadFile\")\r\n"
                        "r = up.UploadFile() %>" + nihon + ":<%= r & up.TargetFileName & \"|\" & up.RequestField(\"" +
                        nihon + "\") %>");
  HttpResponse response = RunPage(call);
  EXPECT_FALSE(response.pageFailed) << response.body;
  EXPECT_EQ(response.body, nihon + ":" + nihon + ".txt|" + zoe + nihon);
  // The two escapes are the wide characters of the same name. "(none)" tells a file that was not
  // stored from one stored empty.
  EXPECT_EQ(ReadWholeFile(root_ + L"\\\x65e5\x672c.txt").value_or("(none)"), "\xC3\xA9\xFF")
      << "stored under its name, byte for byte";
}

// ---- the body as components read it

// A page's objects for a POST of `body`, and its Request as a component sees it.
struct BodyPage {
  explicit BodyPage(std::string body)
      : objects(PageInput{std::move(body), [](UINT) { return NameValues(); }, [](UINT) { return NameValues(); }, {}, {}},
                clock) {
    // Relies on the Request being the first of the page's named objects.
    EXPECT_EQ(objects.Items().front().second.As(&request), S_OK);
  }
  // What a BinaryRead of `count` answers, the answer itself kept in `answer`.
  std::string Read(LONG count, comframe::Variant& answer) {
    comframe::Variant number(count);
    EXPECT_EQ(request->BinaryRead(number.Get(), answer.Put()), S_OK);
    return BytesOf(answer);
  }
  // Reads the array directly, so the answer must hold a one-dimensional array of bytes. The length
  // comes from its bound, as the bytes have no closing null.
  static std::string BytesOf(const comframe::Variant& answer) {
    SAFEARRAY* array = V_ARRAY(answer.Get());
    return std::string(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements);
  }
  // Declared before `objects`, which are built on it: members are made in this order and destroyed
  // in reverse, so `request` goes first and the clock last.
  ScriptClock clock{90, [](unsigned) {}, [] {}};
  PageObjects objects;
  ComPtr<IRequest> request;
};

TEST_F(PageTest, EveryArrayOfTheBodyKeepsItsBytesWhileItIsHeld) {
  comframe::Variant first, rest, other, copy;
  {
    BodyPage page("abcdefghij");
    EXPECT_EQ(page.Read(4, first), "abcd");
    // Asks for more than is left: after the first 4 of 10 bytes the answer is the remaining 6, not
    // an error.
    EXPECT_EQ(page.Read(100, rest), "efghij");
    BodyPage alongside("0123456789");  // a second request on this thread while the first holds its arrays
    EXPECT_EQ(alongside.Read(10, other), "0123456789");
    EXPECT_EQ(BodyPage::BytesOf(first), "abcd") << "a later read of the same thread overwrote the first array";
    EXPECT_EQ(BodyPage::BytesOf(rest), "efghij");
    // Put empties the variant before it hands out its address, which is what releases the array.
    first.Put();  // released before their pages, as a component lets its arrays go
    rest.Put();
    other.Put();
  }
  // The lengths go from short to long to short, so storage reused from an earlier request would
  // show up as leftover or missing bytes.
  for (const char* body : {"XYZ", "second request, longer than the first", "QQ"}) {
    BodyPage page(body);
    comframe::Variant whole;
    EXPECT_EQ(page.Read(1000, whole), body) << "a request after the last one went reads its own body";
    // True in the first round alone, so `copy` keeps "XYZ" while two more requests come and go.
    if (V_VT(copy.Get()) == VT_EMPTY) {
      ASSERT_EQ(VariantCopy(copy.Get(), whole.Get()), S_OK);
    }
  }
  EXPECT_EQ(BodyPage::BytesOf(copy), "XYZ") << "a copy of an array changed with later requests";
}

}  // namespace
}  // namespace asphost
