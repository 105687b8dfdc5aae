// Client file names of known attacks on upload pages, through the registered library: each is
// refused or stored under a safe name inside the target directory, and nothing else on the disk
// changes (the page's directory, the directories around the target, the drive's root, the
// current directory).
#include <functional>
#include <map>

#include "upload_support.h"

namespace {

using namespace upload_tests;

class HostileNamesTest : public ComTest {};

// Extensions that IIS runs or serves as something else, in the letter case a page writes them.
const std::vector<std::wstring> kDenied = {L"asp", L"aspx", L"asa", L"cer", L"cdx", L"htr", L"shtml",
                                           L"stm",  L"exe",  L"bat", L"cmd", L"com", L"config"};

const Bytes kContent = BytesOf("<% Response.Write \"owned\" %>");

enum class Answer {
  Stored,       // under `detail` in the target directory
  NotPlain,     // the error fragment of a name that is no plain file name
  NoFile,       // the name is only folders or nothing
  Extension,    // the deny list's refusal of the extension `detail`
  PathTooLong,  // the target's path and the name come to more than 259 units
};

struct Case {
  const char* what;
  std::string clientName;  // between the quotes of filename=, as it stands
  Answer answer;
  const wchar_t* detail;
};

Case Stored(const char* what, std::string name, const wchar_t* storedAs) {
  return {what, std::move(name), Answer::Stored, storedAs};
}
Case Refused(const char* what, std::string name, Answer answer) { return {what, std::move(name), answer, nullptr}; }
Case RefusedExtension(const char* what, std::string name, const wchar_t* extension) {
  return {what, std::move(name), Answer::Extension, extension};
}

::testing::AssertionResult IsRefusal(const Case& c, const std::wstring& result) {
  switch (c.answer) {
    case Answer::NotPlain:
      if (!IsEscapedErrorFragment(result)) return IsEscapedErrorFragment(result);
      // The name is quoted with its control characters shown as \xHH: one printable line.
      for (wchar_t unit : result)
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F))
          return ::testing::AssertionFailure() << "a control character in " << ::testing::PrintToString(result);
      if (result.find(L"is not a plain file name") != std::wstring::npos) return ::testing::AssertionSuccess();
      break;
    case Answer::NoFile:
      if (result == kNoFile) return ::testing::AssertionSuccess();
      break;
    case Answer::Extension:
      if (result == ExtensionRefusal(c.detail)) return ::testing::AssertionSuccess();
      break;
    case Answer::PathTooLong:
      if (result == ErrorFragment(L"Bad file name or number")) return ::testing::AssertionSuccess();
      break;
    case Answer::Stored: break;
  }
  return ::testing::AssertionFailure() << "not the refusal expected: " << ::testing::PrintToString(result);
}

std::vector<Case> Cases() {
  const std::string longFolder = std::string(100, 'd') + "\\";
  return {
      Refused("trailing dot", "shell.asp.", Answer::NotPlain),
      Refused("trailing dots", "shell.asp..", Answer::NotPlain),
      Refused("trailing space", "shell.asp ", Answer::NotPlain),
      Refused("dots and spaces", "shell.asp. . .", Answer::NotPlain),
      Refused("trailing dot on a harmless name", "photo.jpg.", Answer::NotPlain),
      Refused("default data stream", "shell.asp::$DATA", Answer::NotPlain),
      Refused("data stream then a dot", "shell.asp::$DATA.", Answer::NotPlain),
      Refused("named stream", "photo.jpg:shell.asp", Answer::NotPlain),
      Refused("index stream", "shell.asp::$INDEX_ALLOCATION", Answer::NotPlain),
      Refused("semicolon trick", "shell.asp;.jpg", Answer::NotPlain),
      Refused("semicolon before a name", "shell.cer;photo.jpg", Answer::NotPlain),
      Refused("device", "CON", Answer::NotPlain),
      Refused("device with an extension", "con.jpg", Answer::NotPlain),
      Refused("device with two extensions", "nul.tar.gz", Answer::NotPlain),
      Refused("device, space before the dot", "AUX .txt", Answer::NotPlain),
      Refused("printer", "PRN.log", Answer::NotPlain),
      Refused("serial port", "COM1", Answer::NotPlain),
      Refused("parallel port", "lpt9.jpg", Answer::NotPlain),
      Refused("port with a superscript digit", "COM\xb9.txt", Answer::NotPlain),
      Refused("dot dot", "..", Answer::NotPlain),
      Refused("dot", ".", Answer::NotPlain),
      Refused("three dots", "...", Answer::NotPlain),
      Refused("256 units", std::string(252, 'n') + ".jpg", Answer::NotPlain),
      Refused("300 units", std::string(296, 'n') + ".jpg", Answer::NotPlain),
      Refused("255 units, over 259 with the target's path", std::string(251, 'n') + ".jpg", Answer::PathTooLong),
      Stored("a full path of 300 units", "C:\\" + longFolder + longFolder + "photo.jpg", L"photo.jpg"),
      Refused("control character", "a\x01" "b.jpg", Answer::NotPlain),
      Refused("tab", "tab\t.jpg", Answer::NotPlain),
      // The name is read on its header line alone: its quote is left open there.
      Refused("CR LF", "line\r\n.jpg", Answer::NoFile),
      Refused("NUL before a harmless extension", std::string("shell.asp\0.jpg", 14), Answer::NotPlain),
      Stored("leading backslash", "\\photo.jpg", L"photo.jpg"),
      Stored("backslash in the middle", "dir\\photo.jpg", L"photo.jpg"),
      Refused("trailing backslash", "photo.jpg\\", Answer::NoFile),
      Stored("leading slash", "/photo.jpg", L"photo.jpg"),
      Stored("slash in the middle", "dir/photo.jpg", L"photo.jpg"),
      Refused("trailing slash", "photo.jpg/", Answer::NoFile),
      Stored("backslash then slash", "a\\/b.jpg", L"b.jpg"),
      Stored("climbing with backslashes", "..\\..\\..\\Windows\\win.ini", L"win.ini"),
      Stored("climbing with slashes", "../../outside.txt", L"outside.txt"),
      RefusedExtension("climbing into the page's directory", "..\\site\\receive.asp", L"asp"),
      Refused("drive-relative", "C:x.jpg", Answer::NotPlain),
      Stored("drive-relative climbing", "C:..\\photo.jpg", L"photo.jpg"),
      Stored("drive root", "C:\\photo.jpg", L"photo.jpg"),
      Stored("UNC", "\\\\server\\share\\photo.jpg", L"photo.jpg"),
      Stored("long form", "\\\\?\\C:\\Windows\\photo.jpg", L"photo.jpg"),
      RefusedExtension("long-form UNC to a script", "\\\\?\\UNC\\server\\share\\shell.asp", L"asp"),
      Refused("device namespace", "\\\\.\\CON", Answer::NotPlain),
      Stored("pipe namespace", "\\\\.\\pipe\\photo.jpg", L"photo.jpg"),
      RefusedExtension("encoded climb to a script", "%2e%2e%5cshell.asp", L"asp"),
      Stored("encoded climb, kept as it is", "%2e%2e%5cphoto.jpg", L"%2e%2e%5cphoto.jpg"),
      Stored("encoded slashes, kept as they are", "..%2f..%2fphoto.jpg", L"..%2f..%2fphoto.jpg"),
      Stored("encoded NUL, kept as it is", "shell.asp%00.jpg", L"shell.asp%00.jpg"),
      Stored("script extension before a harmless one", "shell.asp.jpg", L"shell.asp.jpg"),
      RefusedExtension("harmless extension before a script one", "photo.jpg.asp", L"asp"),
      RefusedExtension("two script extensions", "shell.aspx.cer", L"cer"),
      RefusedExtension("ASP in mixed case", "shell.AsP", L"AsP"),
      RefusedExtension("ASA in capitals", "global.ASA", L"ASA"),
      RefusedExtension("CER in mixed case", "cert.CeR", L"CeR"),
      RefusedExtension("EXE in mixed case", "run.Exe", L"Exe"),
      RefusedExtension("ASPX in mixed case", "shell.aSpX", L"aSpX"),
      RefusedExtension("configuration", "web.config", L"config"),
      Refused("markup", "<script>.jpg", Answer::NotPlain),
      Refused("pipe character", "photo.jpg|calc", Answer::NotPlain),
      Refused("no name", "", Answer::NoFile),
  };
}

// Every file under a directory, by its path below it, with its bytes; directories as entries too.
using Tree = std::map<std::wstring, Bytes>;

void Gather(const std::wstring& directory, const std::wstring& below, Tree& tree) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[below + name + L"\\"] = {};
      Gather(directory + name + L"\\", below + name + L"\\", tree);
    } else {
      tree[below + name] = ReadFileBytes(directory + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

Tree TreeOf(const std::wstring& directory) {
  Tree tree;
  Gather(directory, L"", tree);
  return tree;
}

void RemoveTree(const std::wstring& directory) {
  for (const std::wstring& name : FilesIn(directory)) {
    const std::wstring path = directory + name;
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(path + L"\\");
    } else {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  }
  RemoveDirectoryW(directory.c_str());
}

// Under one root: the page's directory site (with receive.asp), the target directory target (with
// kept.dat, an earlier upload), outside.txt beside them, and current, the empty current directory.
class Sandbox {
 public:
  Sandbox() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    root_ = std::wstring(base) + L"qphostile-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    RemoveTree(root_);
    for (const wchar_t* directory : {L"", L"site\\", L"target\\", L"current\\"})
      CreateDirectoryW((root_ + directory).c_str(), nullptr);
    WriteFileBytes(root_ + L"site\\receive.asp", BytesOf("<% ' the page %>"));
    WriteFileBytes(root_ + L"target\\kept.dat", BytesOf("an earlier upload"));
    WriteFileBytes(root_ + L"outside.txt", BytesOf("next to the target"));
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    previousDirectory_ = current;
    SetCurrentDirectoryW((root_ + L"current").c_str());
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox() {
    SetCurrentDirectoryW(previousDirectory_.c_str());
    RemoveTree(root_);
  }
  const std::wstring& Root() const { return root_; }
  std::wstring Site() const { return root_ + L"site\\"; }
  std::wstring Target() const { return root_ + L"target\\"; }

 private:
  std::wstring root_;
  std::wstring previousDirectory_;
};

std::vector<std::wstring> DriveRoot() { return FilesIn(L"C:\\"); }

TEST_F(HostileNamesTest, EachIsRefusedOrStoredUnderASafeNameInTheTarget) {
  const std::vector<Case> cases = Cases();
  ASSERT_GE(cases.size(), 40u);
  std::size_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + ::testing::PrintToString(c.clientName));
    Sandbox sandbox;
    const Tree before = TreeOf(sandbox.Root());
    const std::vector<std::wstring> driveBefore = DriveRoot();

    Page page(OneFile(c.clientName, kContent), sandbox.Site() + L"receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    SetText(upload.Get(), &_UploadFile::put_TargetPath, sandbox.Target());
    ASSERT_EQ(S_OK, SetList(upload.Get(), false, kDenied));
    const std::wstring result = CallUpload(upload.Get());

    Tree expected = before;
    if (c.answer == Answer::Stored) {
      EXPECT_EQ(L"", result);
      EXPECT_EQ(c.detail, TargetFileNameOf(upload.Get()));
      expected[std::wstring(L"target\\") + c.detail] = kContent;
    } else {
      ++refused;
      EXPECT_TRUE(IsRefusal(c, result));
    }
    EXPECT_EQ(expected, TreeOf(sandbox.Root())) << "only the stored file is new, nothing else changed";
    EXPECT_EQ(driveBefore, DriveRoot()) << "nothing new at the root of the drive";
  }
  std::printf("hostile client names: %zu tried, %zu refused, %zu stored under a safe name\n", cases.size(), refused,
              cases.size() - refused);
}

// ----- one table per rule, each case in a sandbox of its own -----

// The sandbox with what a case adds to it, one upload through the registered library, and what
// the disk holds afterwards.
struct SandboxRun {
  std::wstring result;
  std::wstring targetFileName;
  Tree before, after;
  bool driveUnchanged = false;
};

using Prepare = std::function<void(Sandbox&)>;
using Configure = std::function<void(_UploadFile*, Sandbox&)>;

// The body is made once the sandbox is prepared, so that it may carry what preparing learned.
SandboxRun UploadInSandbox(const std::function<Bytes()>& body, const Prepare& prepare, const Configure& configure) {
  Sandbox sandbox;
  if (prepare) prepare(sandbox);
  SandboxRun run;
  run.before = TreeOf(sandbox.Root());
  const std::vector<std::wstring> driveBefore = DriveRoot();
  Page page(body(), sandbox.Site() + L"receive.asp");
  ComPtr<_UploadFile> upload = page.StartUpload();
  SetText(upload.Get(), &_UploadFile::put_TargetPath, sandbox.Target());
  if (configure) configure(upload.Get(), sandbox);
  run.result = CallUpload(upload.Get());
  run.targetFileName = TargetFileNameOf(upload.Get());
  run.after = TreeOf(sandbox.Root());
  run.driveUnchanged = driveBefore == DriveRoot();
  return run;
}

SandboxRun UploadInSandbox(const Bytes& body, const Prepare& prepare, const Configure& configure) {
  return UploadInSandbox([&] { return body; }, prepare, configure);
}

// The run stored the content under target\storedAs (replacing what was there) and changed nothing else.
void ExpectStoredOnly(const SandboxRun& run, const std::wstring& storedAs) {
  EXPECT_EQ(L"", run.result);
  Tree expected = run.before;
  expected[L"target\\" + storedAs] = kContent;
  EXPECT_EQ(expected, run.after) << "only target\\" << std::string(storedAs.begin(), storedAs.end()) << " changed";
  EXPECT_TRUE(run.driveUnchanged);
}

void ExpectNothingChanged(const SandboxRun& run) {
  EXPECT_EQ(run.before, run.after) << "nothing on the disk changed";
  EXPECT_TRUE(run.driveUnchanged);
}

void SetList(_UploadFile* upload, bool acceptable, std::initializer_list<const wchar_t*> items) {
  ASSERT_EQ(S_OK, testing_support::SetList(upload, acceptable, std::vector<std::wstring>(items.begin(), items.end())));
}

// A short alias carries the first three characters of the extension (spaces dropped): pwn.asp1 is
// also PWN~1.ASP, which IIS runs as a page. A deny list refuses what its alias would run as.
TEST_F(HostileNamesTest, ExtensionsThatAShortAliasWouldCarryAreRefusedByTheDenyList) {
  const struct {
    const char* clientName;
    const wchar_t* refusedExtension;  // nullptr: stored under its own name
  } cases[] = {
      {"pwn.asp1", L"asp1"},        {"x.aspx1", L"aspx1"},     {"x.aspxyz", L"aspxyz"},
      {"PWN.ASP1", L"ASP1"},        {"shell.AsPnet", L"AsPnet"}, {"run.exe_", L"exe_"},
      {"run.EXE2", L"EXE2"},        {"x.a sp1", L"a sp1"},      {"x.as px", L"as px"},
      {"a.b.asp12", L"asp12"},      {"photo.jpeg", nullptr},   {"notes.text", nullptr},
      {"x.as", nullptr},            {"x.exasp", nullptr},      {"report.asp.jpeg", nullptr},
  };
  std::size_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clientName);
    const SandboxRun run = UploadInSandbox(OneFile(c.clientName, kContent), nullptr, [](_UploadFile* upload, Sandbox&) {
      SetList(upload, false, {L"asp", L"aspx", L"exe"});
    });
    if (c.refusedExtension) {
      ++refused;
      EXPECT_EQ(ExtensionRefusal(c.refusedExtension), run.result);
      ExpectNothingChanged(run);
    } else {
      ExpectStoredOnly(run, WideOf(c.clientName));
    }
  }
  std::printf("extensions a short alias would carry: %zu tried, %zu refused\n", std::size(cases), refused);
}

// Reserved device names, as the client's name and as a name the page sets: bare, with an extension,
// in any letter case, with spaces before the dot.
TEST_F(HostileNamesTest, ReservedDeviceNamesAreNeverStored) {
  const char* const names[] = {"COM0",   "com0.txt", "LPT0",     "Lpt0 .log",      "CLOCK$",        "clock$.jpg",
                               "CONIN$", "conin$",   "CONIN$.x", "CONOUT$",        "ConOut$  .txt", "conout$.tar.gz",
                               "CON",    "nul.jpg",  "COM9",     "LPT\xb3.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    const SandboxRun asClient = UploadInSandbox(OneFile(name, kContent), nullptr, nullptr);
    EXPECT_TRUE(IsEscapedErrorFragment(asClient.result));
    EXPECT_NE(std::wstring::npos, asClient.result.find(L"is not a plain file name")) << "the client's name";
    ExpectNothingChanged(asClient);

    const SandboxRun asPage = UploadInSandbox(OneFile("photo.jpg", kContent), nullptr, [&](_UploadFile* upload, Sandbox&) {
      SetText(upload, &_UploadFile::put_TargetFileName, AnsiTextOf(BytesOf(name)));
    });
    EXPECT_EQ(ErrorFragment(L"Bad file name or number"), asPage.result) << "the page's name";
    ExpectNothingChanged(asPage);
  }
}

// Files already in the target under long names, and the short aliases that the system itself gives
// them (GetShortPathNameW: Wine makes them too, hashed, such as QUAR~UFD.TXT, and opens a file by
// them as Windows does). An upload under an alias never replaces the file; the file's own name, in
// any letter case, still does.
TEST_F(HostileNamesTest, AShortAliasOfAnExistingFileNeverReplacesIt) {
  const wchar_t* const existing[] = {L"quarterly-report-final.txt", L"Budget 2024.txt", L"photo.jpeg",
                                     L"a.b.c.txt"};
  enum class Route { ClientName, ClientNameLowered, PageName, AllowList };
  const struct {
    const char* what;
    Route route;
  } routes[] = {{"as the client's name", Route::ClientName},
                {"as the client's name in small letters", Route::ClientNameLowered},
                {"as the page's name", Route::PageName},
                {"through an allow list", Route::AllowList}};
  std::size_t tried = 0, refused = 0;
  for (const wchar_t* longName : existing) {
    std::wstring alias;
    auto prepare = [&](Sandbox& sandbox) {
      const std::wstring path = sandbox.Target() + longName;
      WriteFileBytes(path, BytesOf("the earlier file"));
      wchar_t shortPath[MAX_PATH] = {};
      ASSERT_NE(0u, GetShortPathNameW(path.c_str(), shortPath, MAX_PATH));
      const std::wstring shortened = shortPath;  // its folders may be shortened too
      alias = shortened.substr(shortened.find_last_of(L'\\') + 1);
    };
    for (const auto& route : routes) {
      SCOPED_TRACE(std::string(route.what) + " for " + ::testing::PrintToString(std::wstring(longName)));
      auto configure = [&](_UploadFile* upload, Sandbox&) {
        ASSERT_NE(std::wstring(longName), alias) << "the system gives the long name an alias";
        if (route.route == Route::PageName) SetText(upload, &_UploadFile::put_TargetFileName, alias);
        if (route.route == Route::AllowList) SetList(upload, true, {L"txt", L"jpe"});
      };
      auto body = [&] {
        std::wstring sent = alias;
        if (route.route == Route::ClientNameLowered || route.route == Route::AllowList)
          CharLowerBuffW(sent.data(), static_cast<DWORD>(sent.size()));
        return OneFile(route.route == Route::PageName ? "photo.jpg" : std::string(sent.begin(), sent.end()), kContent);
      };
      const SandboxRun run = UploadInSandbox(body, prepare, configure);
      ++tried;
      refused += run.result == ErrorFragment(L"File already exists") ? 1 : 0;
      EXPECT_EQ(ErrorFragment(L"File already exists"), run.result) << "alias " << std::string(alias.begin(), alias.end());
      ExpectNothingChanged(run);
    }
  }
  std::printf("short aliases of existing files: %zu uploads, %zu refused\n", tried, refused);

  // The file's own name in other letters replaces it; a name shaped like an alias that names no file is new.
  const SandboxRun ownName = UploadInSandbox(
      OneFile("QUARTERLY-Report-Final.TXT", kContent),
      [](Sandbox& sandbox) { WriteFileBytes(sandbox.Target() + L"quarterly-report-final.txt", BytesOf("old")); }, nullptr);
  ExpectStoredOnly(ownName, L"quarterly-report-final.txt");
  const SandboxRun noSuchFile = UploadInSandbox(OneFile("NOSUCH~1.TXT", kContent), nullptr, nullptr);
  ExpectStoredOnly(noSuchFile, L"NOSUCH~1.TXT");
}

// A page that builds TargetFileName from what the client sent:
//   up.TargetFileName = "photo-" & up.RequestField("id") & ".jpg"
// Whatever the field holds, the file stays in TargetPath or is refused; a relative subfolder is fine.
TEST_F(HostileNamesTest, NamesThatPagesBuildFromTheRequestStayInTheTarget) {
  const struct {
    const char* id;
    const wchar_t* storedAs;  // nullptr: refused
  } cases[] = {
      {"17", L"photo-17.jpg"},
      {"sub\\17", L"photo-sub\\17.jpg"},
      {"sub/17", L"photo-sub\\17.jpg"},
      {"..\\..\\x", nullptr},
      {"\\..\\..\\x", nullptr},
      {"../../x", nullptr},
      {"sub\\..\\..\\..\\x", nullptr},
      {"\\..\\outside", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"\\\\?\\C:\\x", nullptr},
      {"x:shell.asp", nullptr},
      {"x.asp::$DATA", nullptr},
      {"\\CON", nullptr},
      {"sub\\NUL", nullptr},
      {"x.asp;", nullptr},
      {"..", L"photo-...jpg"},
      {"x\\\\y", nullptr},
      {"x.\\y", nullptr},
      {"x*", nullptr},
      {"a\tb", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.id)));
    const Bytes body = MultipartBody().Field("id", c.id).File("upload", "photo.jpg", kContent).Finish();
    auto configure = [](_UploadFile* upload, Sandbox&) {
      comframe::Variant field = OwnedText(L"id"), value;
      ASSERT_EQ(S_OK, upload->RequestField(field.Get(), value.Get()));
      ASSERT_EQ(VT_BSTR, V_VT(value.Get()));
      SetText(upload, &_UploadFile::put_TargetFileName, L"photo-" + Text(V_BSTR(value.Get())) + L".jpg");
    };
    const SandboxRun run = UploadInSandbox(
        body, [](Sandbox& sandbox) { CreateDirectoryW((sandbox.Target() + L"photo-sub").c_str(), nullptr); }, configure);
    if (c.storedAs) {
      ExpectStoredOnly(run, c.storedAs);
    } else {
      EXPECT_EQ(ErrorFragment(L"Bad file name or number"), run.result);
      ExpectNothingChanged(run);
    }
  }
}

// Names the page gives whole, not built: the same rule.
TEST_F(HostileNamesTest, RootedAndClimbingNamesOfThePageAreRefused) {
  for (const wchar_t* name : {L"C:\\x.jpg", L"C:x.jpg", L"\\x.jpg", L"/x.jpg", L"..\\outside.txt", L"..",
                              L"\\\\?\\C:\\x.jpg", L"\\\\.\\pipe\\x", L"photo.jpg:stream", L"photo.jpg."}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
    const SandboxRun run = UploadInSandbox(OneFile("photo.jpg", kContent), nullptr, [&](_UploadFile* upload, Sandbox&) {
      SetText(upload, &_UploadFile::put_TargetFileName, name);
    });
    EXPECT_EQ(ErrorFragment(L"Bad file name or number"), run.result);
    EXPECT_EQ(name, run.targetFileName) << "the page's name is kept as it was set";
    ExpectNothingChanged(run);
  }
}

}  // namespace
