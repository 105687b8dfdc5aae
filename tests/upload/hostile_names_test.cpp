// Client file names of known attacks on upload pages, through the registered library: each is
// refused or stored under a safe name inside the target directory, and nothing else on the disk
// changes (the page's directory, the directories around the target, the drive's root, the
// current directory).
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
      Refused("CR LF", "line\r\n.jpg", Answer::NotPlain),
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

}  // namespace
