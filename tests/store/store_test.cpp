// GetUploadFile through the virtual table: the file it makes in the temporary directory, the path
// it hands back, and its failure path.
#include <algorithm>

#include "store_support.h"

namespace {

using namespace testing_support;

// The number and description of the error follow this prefix: a type mismatch gives
// "qpGetUploadedFile.GetUploadFile Error:13:Type mismatch". Where the tests do not fix the number,
// they compare the prefix alone.
constexpr wchar_t kStoreError[] = L"qpGetUploadedFile.GetUploadFile Error:";

// A reverse search from position 0 can match only at position 0, so this tests the prefix and
// nothing further in.
bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

// Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0: the whole text comes
// back.
std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// The order matters at both ends: the private temporary directory is set before the store is made,
// and the store is released before that directory goes.
class GetUploadFileTest : public PrivateTempTest {
 protected:
  void SetUp() override {
    PrivateTempTest::SetUp();
    store_ = NewGetUploadedFile();
    ASSERT_TRUE(store_) << "QPGetUploadFile.GetUploadedFile is registered";
  }
  void TearDown() override {
    store_.Reset();
    PrivateTempTest::TearDown();
  }

  // Stores `data`; the path that comes back is removed after the test.
  std::wstring Store(const comframe::Variant& data, VARIANT* holder) {
    StoreResult result = CallStore(store_.Get(), data, holder);
    // Failures travel in the returned text while the HRESULT stays S_OK, so each test compares the
    // text, and an empty one means success.
    EXPECT_EQ(S_OK, result.hr) << "no failure leaves the method as an error";
    return result.text;
  }

  ComPtr<_GetUploadedFile> store_;
};

TEST_F(GetUploadFileTest, WritesTheDataToANewQpFileInTheTemporaryDirectory) {
  comframe::Variant path;
  EXPECT_EQ(L"", Store(OwnedText(L"first line\r\nsecond line"), path.Get()));
  // Asserted rather than expected, because V_BSTR below would read another member of the union if
  // the type were different.
  ASSERT_EQ(VT_BSTR, V_VT(path.Get()));
  std::wstring stored = Text(V_BSTR(path.Get()));
  EXPECT_TRUE(StartsWith(stored, SystemTempDirectory())) << stored;
  EXPECT_TRUE(StartsWith(FileNameOf(stored), L"QP")) << stored;
  // The wide text arrives as one byte per character: 10 + 2 + 11 = 23 bytes, with no terminator
  // and no added line end.
  EXPECT_EQ(BytesOf("first line\r\nsecond line"), ReadFileBytes(stored)) << "the data, nothing after it";
}

TEST_F(GetUploadFileTest, EveryCallMakesAFileOfItsOwnAndKeepsThemAll) {
  comframe::Variant first, second, empty;
  EXPECT_EQ(L"", Store(OwnedText(L"one"), first.Get()));
  EXPECT_EQ(L"", Store(OwnedText(L"two"), second.Get()));
  EXPECT_EQ(L"", Store(comframe::Variant(), empty.Get())) << "Empty data still makes a file";
  ASSERT_EQ(VT_BSTR, V_VT(first.Get()));
  ASSERT_EQ(VT_BSTR, V_VT(second.Get()));
  ASSERT_EQ(VT_BSTR, V_VT(empty.Get()));
  EXPECT_NE(Text(V_BSTR(first.Get())), Text(V_BSTR(second.Get())));
  // Read back only after all three calls, so a later call that overwrote or removed an earlier
  // file would show here.
  EXPECT_EQ(BytesOf("one"), ReadFileBytes(Text(V_BSTR(first.Get()))));
  EXPECT_EQ(BytesOf("two"), ReadFileBytes(Text(V_BSTR(second.Get()))));
  EXPECT_TRUE(FileExists(Text(V_BSTR(empty.Get()))));
  EXPECT_EQ(Bytes{}, ReadFileBytes(Text(V_BSTR(empty.Get()))));
}

// An object whose dispatch has no default value: another store.
comframe::Variant ObjectVariant() {
  comframe::Variant object;
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  V_VT(object.Get()) = VT_DISPATCH;
  // Detach gives up the pointer's reference without releasing it, so the variant holds that
  // reference from here on.
  V_DISPATCH(object.Get()) = store.Detach();
  return object;
}

TEST_F(GetUploadFileTest, DataThatIsNotTextIsConvertedAsAutomationConvertsIt) {
  struct Case {
    const char* name;
    comframe::Variant data;
    std::string written;  // empty with `error`: the failure path
    const wchar_t* error;
  } cases[] = {
      {"a number", Owned(NumberVariant(-42)), "-42", nullptr},
      {"a Boolean", Owned(BooleanVariant(true)), "True", nullptr},
      {"Null", Owned(NullVariant()), "", L"94:Invalid use of Null"},
      {"an array", Owned(ArrayVariant({NumberVariant(1)})), "", L"13:Type mismatch"},
      {"an object with no value", ObjectVariant(), "", L"13:Type mismatch"},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, since the cases that succeed leave their files in the directory.
    std::vector<std::wstring> before = FilesIn(SystemTempDirectory());
    // A known text rather than an empty variant, so that a failure that cleared or replaced the
    // caller's value would be noticed.
    comframe::Variant path = OwnedText(L"as the caller left it");
    std::wstring result = Store(c.data, path.Get());
    if (c.error) {
      EXPECT_EQ(std::wstring(kStoreError) + c.error, result) << c.name;
      EXPECT_EQ(L"as the caller left it", TextOf(*path.Get())) << c.name;
      // Data with no text form fails before the naming step: no file is made.
      EXPECT_TRUE(NewFilesSince(before, SystemTempDirectory()).empty()) << c.name;
    } else {
      EXPECT_EQ(L"", result) << c.name;
      ASSERT_EQ(VT_BSTR, V_VT(path.Get())) << c.name;
      EXPECT_EQ(BytesOf(c.written), ReadFileBytes(Text(V_BSTR(path.Get())))) << c.name;
    }
  }
}

TEST_F(GetUploadFileTest, ThePathReachesTheVariableThatTheHolderRefersTo) {
  comframe::Variant variable = OwnedText(L"old");
  // The result is looked for in `variable`, not in `holder`, which only points to it.
  VARIANT holder = ReferenceTo(variable.Get());
  EXPECT_EQ(L"", Store(OwnedText(L"x"), &holder));
  ASSERT_EQ(VT_BSTR, V_VT(variable.Get()));
  EXPECT_TRUE(StartsWith(FileNameOf(Text(V_BSTR(variable.Get()))), L"QP"));

  comframe::Variant typed = OwnedText(L"old");  // the typed variable's BSTR
  // The same holder now points straight at the BSTR slot inside `typed`: the store has to replace
  // the string there, and the type tag of `typed` is not part of what it is given.
  V_VT(&holder) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&holder) = &V_BSTR(typed.Get());
  EXPECT_EQ(L"", Store(OwnedText(L"x"), &holder)) << "a typed string variable, as VB passes one";
  EXPECT_TRUE(FileExists(Text(V_BSTR(typed.Get()))));
}

TEST_F(GetUploadFileTest, AVariableThatCannotTakeThePathKeepsItsValueAndTheFileStays) {
  LONG number = 7;
  VARIANT holder{};
  V_VT(&holder) = VT_BYREF | VT_I4;
  V_I4REF(&holder) = &number;
  std::vector<std::wstring> before = FilesIn(SystemTempDirectory());
  // Unlike data that cannot be converted, this fails at the last step, when the file is already
  // written and only the path has nowhere to go.
  EXPECT_EQ(std::wstring(kStoreError) + L"13:Type mismatch", Store(OwnedText(L"kept"), &holder));
  EXPECT_EQ(7, number);
  std::vector<std::wstring> added = NewFilesSince(before, SystemTempDirectory());
  // Asserted because added[0] is read next.
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(BytesOf("kept"), ReadFileBytes(SystemTempDirectory() + added[0]));
}

TEST_F(GetUploadFileTest, AMissingTemporaryDirectoryGivesTheStoreErrorAndNoFile) {
  std::wstring missing = SystemTempDirectory() + L"no-such-directory-" + std::to_wstring(GetCurrentProcessId());
  std::vector<std::wstring> before = FilesIn(SystemTempDirectory());
  std::wstring result;
  comframe::Variant path = OwnedText(L"unchanged");
  {
    // Both variables are set because Windows looks at TMP first and then at TEMP. They are
    // restored at the end of the block, so the checks below look at the fixture's directory again.
    EnvironmentOverride tmp(L"TMP", missing), temp(L"TEMP", missing);
    result = Store(OwnedText(L"data"), path.Get());
  }
  EXPECT_TRUE(StartsWith(result, kStoreError)) << result;
  EXPECT_EQ(L"unchanged", TextOf(*path.Get()));
  // The store does not make the missing directory either.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(missing.c_str()));
  EXPECT_TRUE(NewFilesSince(before, SystemTempDirectory()).empty());
}

// A directory text too long for the 512-byte buffer (Wine answers 0 for it, Windows its length):
// the name request is never made, so the directory, which exists, gets no file.
TEST_F(GetUploadFileTest, ATemporaryDirectoryOf512BytesOrMoreGivesTheEmptyNameWithoutANameRequest) {
  TempDirectory base;
  // The prefix of four characters lets the wide calls go past MAX_PATH; the loop leaves it out of
  // the length. Each level adds 101 characters, so a base of 40 grows to 141, 242, 343, 444 and
  // 545 and stops there.
  std::wstring deep = L"\\\\?\\" + base.Path();
  while (deep.size() - 4 < 530) {
    deep += std::wstring(100, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  std::wstring directory = deep.substr(4);
  comframe::Variant path = OwnedText(L"unchanged");
  std::wstring result;
  {
    EnvironmentOverride tmp(L"TMP", directory), temp(L"TEMP", directory);
    char probe[512] = {};
    DWORD length = GetTempPathA(512, probe);
    // Checks the premise before the store runs: a length from 1 to 511 would mean that the
    // directory fitted the buffer and the case was not reached.
    ASSERT_TRUE(length == 0 || length >= 512) << length;
    result = Store(OwnedText(L"data"), path.Get());
  }
  EXPECT_TRUE(StartsWith(result, kStoreError)) << result;
  EXPECT_EQ(L"unchanged", TextOf(*path.Get()));
  int files = 0;
  {
    WIN32_FIND_DATAW found{};
    const comframe::UniqueFind search(FindFirstFileW((deep + L"*").c_str(), &found));
    if (search) {
      // The first entry came with FindFirstFileW, so it is counted before the next is asked for.
      // Directories, "." and ".." among them, count as 0.
      do files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
      while (FindNextFileW(search.Get(), &found));
    }
  }  // closed before the directories are removed
  EXPECT_EQ(0, files);
  // TempDirectory cannot remove what lies beyond the path limit.
  while (deep.size() > 4 + base.Path().size()) {
    // Innermost first, as only an empty directory can be removed. The search for the parent starts
    // at size - 2 to skip the closing backslash, so "base\ddd\" becomes "base\", where the loop
    // ends.
    RemoveDirectoryW(deep.c_str());
    deep.erase(deep.find_last_of(L'\\', deep.size() - 2) + 1);
  }
}

}  // namespace
