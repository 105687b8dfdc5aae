// Saves of the form library, one table per rule: numbered names found from the folder, folders and
// paths that must be absolute and stay put, a final move that waits out a reader, the short-alias
// guard, control characters in descriptions, fields by position, and the stale temporary files
// that Read removes.
#include <thread>

#include "form_support.h"

namespace {

using namespace form_tests;

class SaveTest : public ComTest {};

// A read form whose files are named as given, each holding its name's bytes.
struct ReadForm {
  explicit ReadForm(const std::vector<std::string>& clientNames, const std::vector<std::wstring>& acceptable = {}) {
    MultipartBody body(kBoundary);
    for (const std::string& name : clientNames) body.File("up", name, BytesOf("content of " + name));
    host.emplace(body.Finish());
    form = host->Start();
    if (!acceptable.empty()) {
      ComPtr<IDispatch> dispatch;
      EXPECT_EQ(S_OK, form.As(&dispatch));
      std::vector<VARIANT> items;
      for (const std::wstring& extension : acceptable) items.push_back(TextVariant(extension));
      EXPECT_EQ(S_OK, InvokeByName(dispatch.Get(), L"AcceptableExtensions", DISPATCH_METHOD, items));
      for (VARIANT& item : items) VariantClear(&item);
    }
    EXPECT_EQ(S_OK, form->Read());
  }
  ComPtr<IUploadedFile> File(LONG index = 1) { return FileAt(form.Get(), index); }
  std::optional<Host> host;
  ComPtr<IUploadForm> form;
};

HRESULT SaveIn(IUploadedFile* file, const std::wstring& folder, std::wstring* used = nullptr, bool overwrite = false) {
  Variant where = OwnedText(folder);
  Bstr answer;
  const HRESULT hr = file->SaveIn(*where.Get(), overwrite ? BooleanVariant(true) : MissingVariant(), answer.Put());
  if (used) *used = SUCCEEDED(hr) ? Text(answer.Get()) : L"";
  return hr;
}

HRESULT SaveAs(IUploadedFile* file, const std::wstring& path, bool overwrite = false) {
  Variant where = OwnedText(path);
  Bstr answer;
  return file->SaveAs(*where.Get(), overwrite ? BooleanVariant(true) : MissingVariant(), answer.Put());
}

void Touch(const std::wstring& path) { WriteFileBytes(path, BytesOf("taken")); }

TEST_F(SaveTest, SaveInPicksTheLowestFreeNumberFromTheFolder) {
  struct Case {
    const char* what;
    std::vector<std::wstring> present;
    std::wstring expected;
  } cases[] = {
      {"an empty folder", {}, L"same.txt"},
      {"the name taken", {L"same.txt"}, L"same (2).txt"},
      {"a gap among the numbers", {L"same.txt", L"same (2).txt", L"same (3).txt", L"same (5).txt"}, L"same (4).txt"},
      {"numbers in another letter case", {L"same.txt", L"SAME (2).TXT"}, L"same (3).txt"},
      {"names that only look numbered", {L"same.txt", L"same (02).txt", L"same (2)x.txt", L"same (x).txt", L"same(2).txt"},
       L"same (2).txt"},
      {"high numbers only", {L"same.txt", L"same (9998).txt"}, L"same (2).txt"},
      {"a folder of the numbered name", {L"same.txt", L"same (2).txt\\"}, L"same (3).txt"},
  };
  for (const Case& c : cases) {
    TempDirectory folder;
    for (const std::wstring& name : c.present) {
      if (name.back() == L'\\') CreateDirectoryW((folder.Path() + name).c_str(), nullptr);
      else Touch(folder.Path() + name);
    }
    ReadForm read({"same.txt"});
    std::wstring used;
    ASSERT_EQ(S_OK, SaveIn(read.File().Get(), folder.Path(), &used)) << c.what;
    EXPECT_EQ(c.expected, used) << c.what;
    EXPECT_EQ(BytesOf("content of same.txt"), ReadFileBytes(folder.Path() + c.expected)) << c.what;
    for (const std::wstring& name : c.present) {
      if (name.back() == L'\\') RemoveDirectoryW((folder.Path() + name).c_str());
      else EXPECT_EQ(BytesOf("taken"), ReadFileBytes(folder.Path() + name)) << c.what;
    }
  }
}

// The many files of one name in a form take their numbers one after another; a number that another
// process took meanwhile is passed over, its file untouched.
TEST_F(SaveTest, ManyFilesOfOneNameTakeTheirNumbersInTurn) {
  TempDirectory folder;
  ReadForm read({"a.txt", "a.txt", "a.txt", "a.txt", "a.txt"});
  std::vector<std::wstring> used(5);
  for (LONG index = 1; index <= 3; ++index) ASSERT_EQ(S_OK, SaveIn(read.File(index).Get(), folder.Path(), &used[index - 1]));
  Touch(folder.Path() + L"a (4).txt");
  for (LONG index = 4; index <= 5; ++index) ASSERT_EQ(S_OK, SaveIn(read.File(index).Get(), folder.Path(), &used[index - 1]));
  EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"a (2).txt", L"a (3).txt", L"a (5).txt", L"a (6).txt"}), used);
  EXPECT_EQ(BytesOf("taken"), ReadFileBytes(folder.Path() + L"a (4).txt"));
  // Overwrite replaces the name itself, whatever was numbered before.
  ReadForm again({"a.txt"});
  std::wstring replaced;
  ASSERT_EQ(S_OK, SaveIn(again.File().Get(), folder.Path(), &replaced, true));
  EXPECT_EQ(L"a.txt", replaced);
}

// The fixture's folder holds full.txt and full (2).txt to full (9999).txt.
TEST_F(SaveTest, EveryNumberTakenRaises32010) {
  wchar_t taken[MAX_PATH] = {};
  ASSERT_NE(0u, GetEnvironmentVariableW(L"QP_TAKEN_NUMBERS", taken, MAX_PATH)) << "run under ctest, after its fixture";
  const std::wstring folder = std::wstring(taken) + L"\\";
  ASSERT_EQ(9999u, FilesIn(folder).size());
  ReadForm read({"full.txt"});
  const std::wstring description = ExpectRaised(SaveIn(read.File().Get(), folder), 32010, "every number taken");
  EXPECT_EQ(L"Every name for \"full.txt\" is taken in the folder", description);
  EXPECT_EQ(9999u, FilesIn(folder).size()) << "nothing added";
}

// Folders and paths: absolute only, and never climbing out with "..", or dots and spaces that
// Windows takes for it. Nothing is written anywhere.
TEST_F(SaveTest, FoldersAndPathsMustBeAbsoluteAndStayPut) {
  TempDirectory root;
  const std::wstring folder = root.Path() + L"site\\uploads";
  CreateDirectoryW((root.Path() + L"site").c_str(), nullptr);
  CreateDirectoryW(folder.c_str(), nullptr);
  struct Case {
    const char* what;
    bool saveIn;
    std::wstring where;
    const wchar_t* described;  // a part of the description
  } cases[] = {
      {"a bare name", false, L"fixed2.txt", L"is not an absolute path"},
      {"a name in the current folder", false, L".\\fixed2.txt", L"is not an absolute path"},
      {"a relative folder", false, L"uploads\\fixed2.txt", L"is not an absolute path"},
      {"a rooted path without drive", false, L"\\fixed2.txt", L"is not an absolute path"},
      {"a drive-relative path", false, L"C:fixed2.txt", L"is not an absolute path"},
      {"the device namespace", false, L"\\\\.\\" + folder + L"\\fixed2.txt", L"is not an absolute path"},
      {"a climbing path", false, folder + L"\\..\\..\\fixed2.txt", L"climbs out of its folder"},
      {"dots and spaces that climb", false, folder + L"\\. .\\fixed2.txt", L"climbs out of its folder"},
      {"SaveIn: a relative folder", true, L"uploads", L"is not an absolute path"},
      {"SaveIn: the current folder", true, L".", L"is not an absolute path"},
      {"SaveIn: a rooted folder without drive", true, L"\\uploads", L"is not an absolute path"},
      {"SaveIn: a drive-relative folder", true, L"C:uploads", L"is not an absolute path"},
      {"SaveIn: the long-path namespace", true, L"\\\\?\\" + folder, L"is not an absolute path"},
      {"SaveIn: a folder that climbs", true, folder + L"\\..\\..", L"climbs out of its folder"},
      {"SaveIn: a folder built from a field", true, folder + L"\\..\\..\\site", L"climbs out of its folder"},
      {"SaveIn: forward slashes that climb", true, folder + L"/../..", L"climbs out of its folder"},
      {"SaveIn: three dots", true, folder + L"\\...\\", L"climbs out of its folder"},
      {"SaveIn: dots and a space", true, folder + L"\\.. ", L"climbs out of its folder"},
  };
  for (const Case& c : cases) {
    ReadForm read({"fixed2.txt"});
    const HRESULT hr = c.saveIn ? SaveIn(read.File().Get(), c.where) : SaveAs(read.File().Get(), c.where);
    const std::wstring description = ExpectRaised(hr, 32009, c.what);
    EXPECT_NE(std::wstring::npos, description.find(c.described)) << c.what << ": " << std::string(description.begin(), description.end());
  }
  EXPECT_TRUE(FilesIn(folder + L"\\").empty());
  EXPECT_EQ(std::vector<std::wstring>{L"site"}, FilesIn(root.Path()));
  EXPECT_FALSE(FileExists(root.Path() + L"site\\fixed2.txt"));
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_FALSE(FileExists(std::wstring(current) + L"\\fixed2.txt")) << "nothing in the current folder";
  // What stays allowed: a drive path with either separator, with or without a last one.
  for (const std::wstring& where : {folder, folder + L"\\", std::wstring(folder).replace(2, 1, L"/")}) {
    ReadForm read({"ok.txt"});
    std::wstring used;
    EXPECT_EQ(S_OK, SaveIn(read.File().Get(), where, &used, true)) << std::string(where.begin(), where.end());
  }
  ReadForm read({"ok.txt"});
  EXPECT_EQ(S_OK, SaveAs(read.File().Get(), folder + L"/sub-less.txt"));
  EXPECT_TRUE(FileExists(folder + L"\\sub-less.txt"));
  for (const std::wstring& name : FilesIn(folder + L"\\")) DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW((root.Path() + L"site").c_str());
}

// Another process holds the target for a moment (a reader, a virus scanner): the final move waits
// it out; a target held for good is answered 70 without losing it.
TEST_F(SaveTest, TheFinalMoveWaitsOutAReaderOfTheTarget) {
  struct Case {
    const char* what;
    bool saveIn;
    DWORD heldMs;
    bool saved;
  } cases[] = {
      {"SaveAs over a file read for a moment", false, 150, true},
      {"SaveIn over a file read for a moment", true, 150, true},
      {"SaveAs over a file held for good", false, 1500, false},
  };
  for (const Case& c : cases) {
    TempDirectory folder;
    const std::wstring target = folder.Path() + L"held.txt";
    WriteFileBytes(target, BytesOf("old"));
    ReadForm read({"held.txt"});
    HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    std::thread release([&] {
      Sleep(c.heldMs);
      CloseHandle(reader);
    });
    const HRESULT hr = c.saveIn ? SaveIn(read.File().Get(), folder.Path(), nullptr, true) : SaveAs(read.File().Get(), target, true);
    release.join();
    if (c.saved) {
      EXPECT_EQ(S_OK, hr) << c.what;
      EXPECT_EQ(BytesOf("content of held.txt"), ReadFileBytes(target)) << c.what;
    } else {
      ExpectRaised(hr, 70, c.what);
      EXPECT_EQ(BytesOf("old"), ReadFileBytes(target)) << c.what;
    }
    EXPECT_EQ(std::vector<std::wstring>{L"held.txt"}, FilesIn(folder.Path())) << c.what << ": nothing else left";
  }
}

// pwn.asp1 is also PWN~1.ASP where 8.3 names are on, which IIS runs: refused unless the page's
// list names that very extension.
TEST_F(SaveTest, AnExtensionWhoseShortAliasIISRunsIsRefusedUnlessListed) {
  struct Case {
    std::string name;
    std::vector<std::wstring> acceptable;
    LONG refused;  // 0: saved
    const wchar_t* described;
  } cases[] = {
      {"pwn.asp1", {}, 32008, L"short (8.3) name would end in \".ASP\""},
      {"x.aspx", {}, 32008, L".ASP"},
      {"x.ASPX", {}, 32008, L".ASP"},
      {"x.asax", {}, 32008, L".ASA"},
      {"x.cer1", {}, 32008, L".CER"},
      {"x.cdxx", {}, 32008, L".CDX"},
      {"x.a sp", {}, 32008, L".ASP"},
      {"x.as p1", {}, 32008, L".ASP"},
      {"x.aspx", {L"asp"}, 32008, L"is not acceptable"},
      {"pwn.asp1", {L"asp1"}, 0, nullptr},
      {"pwn.asp1", {L"ASP1"}, 0, nullptr},
      {"x.aspx", {L"jpg", L"aspx"}, 0, nullptr},
      {"x.asp", {}, 0, nullptr},  // three characters: the extension itself, for the page's own check
      {"x.jpeg", {}, 0, nullptr},
      {"x.as", {}, 0, nullptr},
      {"x.apsx", {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    for (bool saveIn : {true, false}) {
      const std::string what = c.name + (saveIn ? " in SaveIn" : " in SaveAs");
      TempDirectory folder;
      ReadForm read({c.name}, c.acceptable);
      const HRESULT hr = saveIn ? SaveIn(read.File().Get(), folder.Path())
                                : SaveAs(read.File().Get(), folder.Path() + L"renamed" + WideOf(c.name.substr(c.name.find('.'))));
      if (c.refused == 0) {
        EXPECT_EQ(S_OK, hr) << what;
        EXPECT_EQ(1u, FilesIn(folder.Path()).size()) << what;
        continue;
      }
      const std::wstring description = ExpectRaised(hr, c.refused, what.c_str());
      EXPECT_NE(std::wstring::npos, description.find(c.described)) << what;
      EXPECT_TRUE(FilesIn(folder.Path()).empty()) << what;
    }
  }
}

// A description that quotes the client's name (or the page's path) shows its control characters as
// \xHH: a page that writes Err.Description gets one printable line.
TEST_F(SaveTest, DescriptionsShowControlCharactersAsEscapes) {
  TempDirectory folder;
  struct Case {
    const char* what;
    std::string clientName;
    std::wstring saveAs;  // empty: SaveIn
    LONG number;
    const wchar_t* shown;
  } cases[] = {
      {"a client name with a control character", "a\x01<b>.txt", L"", 32009, L"a\\x01<b>.txt"},
      {"a client name with an escape and a DEL", "x\x1b[2J\x7f.txt", L"", 32009, L"x\\x1B[2J\\x7F.txt"},
      {"a page's path with a tab and a line break", "a.txt", folder.Path() + L"a\tb\r\n.txt", 32009, L"a\\x09b\\x0D\\x0A.txt"},
  };
  for (const Case& c : cases) {
    ReadForm read({c.clientName});
    const HRESULT hr = c.saveAs.empty() ? SaveIn(read.File().Get(), folder.Path()) : SaveAs(read.File().Get(), c.saveAs);
    const std::wstring description = ExpectRaised(hr, c.number, c.what);
    EXPECT_NE(std::wstring::npos, description.find(c.shown)) << c.what;
    EXPECT_EQ(description.end(), std::find_if(description.begin(), description.end(), [](wchar_t unit) {
                return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
              })) << c.what;
  }
}

// form(1) and form.Fields(1) as Request.Form(1): a number, or a Variant holding one, is a position
// from 1; a text stays a name, even one that looks like a number.
TEST_F(SaveTest, FieldsByPositionAsRequestFormTakesThem) {
  Host host(MultipartBody(kBoundary).Field("first", "one").Field("2", "named two").Field("third", "three").Finish());
  ComPtr<IUploadForm> form = host.Start();
  ASSERT_EQ(S_OK, form->Read());
  VARIANT shortTwo;
  VariantInit(&shortTwo);
  V_VT(&shortTwo) = VT_I2;
  V_I2(&shortTwo) = 2;
  VARIANT realThree;
  VariantInit(&realThree);
  V_VT(&realThree) = VT_R8;
  V_R8(&realThree) = 3.0;
  VARIANT variable = NumberVariant(1);
  struct Case {
    const char* what;
    VARIANT key;
    HRESULT expected;
    const wchar_t* value;
  } cases[] = {
      {"a long", NumberVariant(1), S_OK, L"one"},
      {"a short", shortTwo, S_OK, L"named two"},
      {"a double", realThree, S_OK, L"three"},
      {"a variable holding a number", ReferenceTo(&variable), S_OK, L"one"},
      {"a text that looks like a number is a name", TextVariant(L"2"), S_OK, L"named two"},
      {"a text of another number names no field", TextVariant(L"1"), S_OK, L""},
      {"beyond the count", NumberVariant(4), static_cast<HRESULT>(0x800A0009), nullptr},
      {"zero", NumberVariant(0), static_cast<HRESULT>(0x800A0009), nullptr},
  };
  for (Case& c : cases) {
    Variant value;
    EXPECT_EQ(c.expected, form->Item(c.key, value.Put())) << c.what;
    if (c.value) {
      EXPECT_EQ(c.value, TextOf(*value.Get())) << "form(key): " << c.what;
    }
    Variant field;
    EXPECT_EQ(c.expected, form->Fields(c.key, field.Put())) << c.what;
    if (c.value) {
      ComPtr<IFormField> one = As<IFormField>(*field.Get());
      ASSERT_TRUE(one) << c.what;
      Variant joined;
      EXPECT_EQ(S_OK, one->Item(MissingVariant(), joined.Put())) << c.what;
      EXPECT_EQ(c.value, TextOf(*joined.Get())) << "form.Fields(key): " << c.what;
    }
    TakeThreadError();
    VariantClear(&c.key);
  }
}

// Read removes a few of the form's own temporary files older than a day in its TempFolder, the
// ones that a process that died left; nothing else.
TEST_F(SaveTest, ReadRemovesAFewStaleTemporaryFilesOfItsOwn) {
  TempDirectory temp;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto aged = [&](const std::wstring& name, double days) {
    const std::wstring path = temp.Path() + name;
    WriteFileBytes(path, BytesOf("left"));
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= static_cast<ULONGLONG>(days * 24 * 3600 * 1e7);
    FILETIME when{time.LowPart, time.HighPart};
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, &when, &when, &when);
    CloseHandle(file);
  };
  for (int stale = 0; stale < 6; ++stale) aged(L"qpf0000000" + std::to_wstring(stale) + L".tmp", 2);
  const std::vector<std::wstring> kept = {
      L"qpfabcdef01.tmp",    // an hour old: another form may still be reading it
      L"qpfzzzzzzzz.tmp",    // not eight hex digits
      L"qpf1234567.tmp",     // seven
      L"qpu12345678.tmp",    // the upload library's
      L"qpf12345678.txt",    // another extension
      L"xqpf12345678.tmp",   // another prefix
  };
  aged(kept[0], 1.0 / 24);
  for (std::size_t at = 1; at < kept.size(); ++at) aged(kept[at], 30);
  auto staleLeft = [&] {
    std::size_t count = 0;
    for (const std::wstring& name : FilesIn(temp.Path())) count += name.rfind(L"qpf0000000", 0) == 0;
    return count;
  };
  for (std::size_t expected : {2u, 0u, 0u}) {
    Host host(MultipartBody(kBoundary).Field("a", "b").Finish());
    ComPtr<IUploadForm> form = host.Start();
    ASSERT_EQ(S_OK, form->put_TempFolder(BstrOf(temp.Path()).Get()));
    ASSERT_EQ(S_OK, form->Read());
    EXPECT_EQ(expected, staleLeft()) << "a few per Read";
  }
  for (const std::wstring& name : kept) {
    EXPECT_TRUE(FileExists(temp.Path() + name)) << std::string(name.begin(), name.end());
  }
}

}  // namespace
