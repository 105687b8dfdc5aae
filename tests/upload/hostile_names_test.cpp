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

struct Case {
  const char* what;
  std::string clientName;    // between the quotes of filename=, as it stands
  const wchar_t* storedAs;   // the name in the target directory, or nullptr when refused
};

std::vector<Case> Cases() {
  const std::string longFolder = std::string(100, 'd') + "\\";
  return {
      {"trailing dot", "shell.asp.", nullptr},
      {"trailing dots", "shell.asp..", nullptr},
      {"trailing space", "shell.asp ", nullptr},
      {"dots and spaces", "shell.asp. . .", nullptr},
      {"trailing dot on a harmless name", "photo.jpg.", nullptr},
      {"default data stream", "shell.asp::$DATA", nullptr},
      {"data stream then a dot", "shell.asp::$DATA.", nullptr},
      {"named stream", "photo.jpg:shell.asp", nullptr},
      {"index stream", "shell.asp::$INDEX_ALLOCATION", nullptr},
      {"semicolon trick", "shell.asp;.jpg", nullptr},
      {"semicolon before a name", "shell.cer;photo.jpg", nullptr},
      {"device", "CON", nullptr},
      {"device with an extension", "con.jpg", nullptr},
      {"device with two extensions", "nul.tar.gz", nullptr},
      {"device, space before the dot", "AUX .txt", nullptr},
      {"printer", "PRN.log", nullptr},
      {"serial port", "COM1", nullptr},
      {"parallel port", "lpt9.jpg", nullptr},
      {"port with a superscript digit", "COM\xb9.txt", nullptr},
      {"dot dot", "..", nullptr},
      {"dot", ".", nullptr},
      {"three dots", "...", nullptr},
      {"256 units", std::string(252, 'n') + ".jpg", nullptr},
      {"300 units", std::string(296, 'n') + ".jpg", nullptr},
      {"255 units, over 259 with the target's path", std::string(251, 'n') + ".jpg", nullptr},
      {"a full path of 300 units", "C:\\" + longFolder + longFolder + "photo.jpg", L"photo.jpg"},
      {"control character", "a\x01" "b.jpg", nullptr},
      {"tab", "tab\t.jpg", nullptr},
      {"CR LF", "line\r\n.jpg", nullptr},
      {"NUL before a harmless extension", std::string("shell.asp\0.jpg", 14), nullptr},
      {"leading backslash", "\\photo.jpg", L"photo.jpg"},
      {"backslash in the middle", "dir\\photo.jpg", L"photo.jpg"},
      {"trailing backslash", "photo.jpg\\", nullptr},
      {"leading slash", "/photo.jpg", L"photo.jpg"},
      {"slash in the middle", "dir/photo.jpg", L"photo.jpg"},
      {"trailing slash", "photo.jpg/", nullptr},
      {"backslash then slash", "a\\/b.jpg", L"b.jpg"},
      {"climbing with backslashes", "..\\..\\..\\Windows\\win.ini", L"win.ini"},
      {"climbing with slashes", "../../outside.txt", L"outside.txt"},
      {"climbing into the page's directory", "..\\site\\receive.asp", nullptr},
      {"drive-relative", "C:x.jpg", nullptr},
      {"drive-relative climbing", "C:..\\photo.jpg", L"photo.jpg"},
      {"drive root", "C:\\photo.jpg", L"photo.jpg"},
      {"UNC", "\\\\server\\share\\photo.jpg", L"photo.jpg"},
      {"long form", "\\\\?\\C:\\Windows\\photo.jpg", L"photo.jpg"},
      {"long-form UNC to a script", "\\\\?\\UNC\\server\\share\\shell.asp", nullptr},
      {"device namespace", "\\\\.\\CON", nullptr},
      {"pipe namespace", "\\\\.\\pipe\\photo.jpg", L"photo.jpg"},
      {"encoded climb to a script", "%2e%2e%5cshell.asp", nullptr},
      {"encoded climb, kept as it is", "%2e%2e%5cphoto.jpg", L"%2e%2e%5cphoto.jpg"},
      {"encoded slashes, kept as they are", "..%2f..%2fphoto.jpg", L"..%2f..%2fphoto.jpg"},
      {"encoded NUL, kept as it is", "shell.asp%00.jpg", L"shell.asp%00.jpg"},
      {"script extension before a harmless one", "shell.asp.jpg", L"shell.asp.jpg"},
      {"harmless extension before a script one", "photo.jpg.asp", nullptr},
      {"two script extensions", "shell.aspx.cer", nullptr},
      {"ASP in mixed case", "shell.AsP", nullptr},
      {"ASA in capitals", "global.ASA", nullptr},
      {"CER in mixed case", "cert.CeR", nullptr},
      {"EXE in mixed case", "run.Exe", nullptr},
      {"ASPX in mixed case", "shell.aSpX", nullptr},
      {"configuration", "web.config", nullptr},
      {"markup", "<script>.jpg", nullptr},
      {"pipe character", "photo.jpg|calc", nullptr},
      {"no name", "", nullptr},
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
    if (c.storedAs) {
      EXPECT_EQ(L"", result);
      EXPECT_EQ(c.storedAs, TargetFileNameOf(upload.Get()));
      expected[std::wstring(L"target\\") + c.storedAs] = kContent;
    } else {
      ++refused;
      EXPECT_NE(L"", result) << "refused with a fragment";
      EXPECT_TRUE(result.find(L"<B>") != std::wstring::npos) << ::testing::PrintToString(result);
    }
    EXPECT_EQ(expected, TreeOf(sandbox.Root())) << "only the stored file is new, nothing else changed";
    EXPECT_EQ(driveBefore, DriveRoot()) << "nothing new at the root of the drive";
  }
  std::printf("hostile client names: %zu tried, %zu refused, %zu stored under a safe name\n", cases.size(), refused,
              cases.size() - refused);
}

}  // namespace
