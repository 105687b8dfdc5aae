// GetUploadFile through the virtual table: the file it makes in the temporary directory, the path
// it hands back, and its failure path.
#include <algorithm>

#include "store_support.h"

namespace {

using namespace testing_support;

constexpr wchar_t kStoreError[] = L"qpGetUploadedFile.GetUploadFile Error:";

bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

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
  std::wstring Store(const VARIANT& data, VARIANT* holder) {
    StoreResult result = CallStore(store_.Get(), data, holder);
    EXPECT_EQ(S_OK, result.hr) << "no failure leaves the method as an error";
    return result.text;
  }

  ComPtr<_GetUploadedFile> store_;
};

TEST_F(GetUploadFileTest, WritesTheDataToANewQpFileInTheTemporaryDirectory) {
  VARIANT data = TextVariant(L"first line\r\nsecond line");
  VARIANT path{};
  EXPECT_EQ(L"", Store(data, &path));
  ASSERT_EQ(VT_BSTR, V_VT(&path));
  std::wstring stored = Text(V_BSTR(&path));
  EXPECT_TRUE(StartsWith(stored, SystemTempDirectory())) << stored;
  EXPECT_TRUE(StartsWith(FileNameOf(stored), L"QP")) << stored;
  EXPECT_EQ(BytesOf("first line\r\nsecond line"), ReadFileBytes(stored)) << "the data, nothing after it";
  VariantClear(&data);
  VariantClear(&path);
}

TEST_F(GetUploadFileTest, EveryCallMakesAFileOfItsOwnAndKeepsThemAll) {
  VARIANT first{}, second{}, empty{};
  VARIANT one = TextVariant(L"one"), two = TextVariant(L"two");
  EXPECT_EQ(L"", Store(one, &first));
  EXPECT_EQ(L"", Store(two, &second));
  EXPECT_EQ(L"", Store(VARIANT{}, &empty)) << "Empty data still makes a file";
  ASSERT_EQ(VT_BSTR, V_VT(&first));
  ASSERT_EQ(VT_BSTR, V_VT(&second));
  ASSERT_EQ(VT_BSTR, V_VT(&empty));
  EXPECT_NE(Text(V_BSTR(&first)), Text(V_BSTR(&second)));
  EXPECT_EQ(BytesOf("one"), ReadFileBytes(Text(V_BSTR(&first))));
  EXPECT_EQ(BytesOf("two"), ReadFileBytes(Text(V_BSTR(&second))));
  EXPECT_TRUE(FileExists(Text(V_BSTR(&empty))));
  EXPECT_EQ(Bytes{}, ReadFileBytes(Text(V_BSTR(&empty))));
  for (VARIANT* v : {&first, &second, &empty, &one, &two}) VariantClear(v);
}

TEST_F(GetUploadFileTest, DataThatIsNotTextIsConvertedAsAutomationConvertsIt) {
  struct Case {
    const char* name;
    VARIANT data;
    std::string written;  // empty with `error`: the failure path
    const wchar_t* error;
  };
  VARIANT null{};
  V_VT(&null) = VT_NULL;
  VARIANT truth{};
  V_VT(&truth) = VT_BOOL;
  V_BOOL(&truth) = VARIANT_TRUE;
  VARIANT array{};
  V_VT(&array) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(&array) = ArrayOf({NumberVariant(1)});
  std::vector<Case> cases = {
      {"a number", NumberVariant(-42), "-42", nullptr},
      {"a Boolean", truth, "True", nullptr},
      {"Null", null, "", L"94:Invalid use of Null"},
      {"an array", array, "", L"13:Type mismatch"},
  };
  for (Case& c : cases) {
    std::vector<std::wstring> before = FilesIn(SystemTempDirectory());
    VARIANT path = TextVariant(L"as the caller left it");
    std::wstring result = Store(c.data, &path);
    if (c.error) {
      EXPECT_EQ(std::wstring(kStoreError) + c.error, result) << c.name;
      EXPECT_EQ(L"as the caller left it", TextOf(path)) << c.name;
      // The naming step had made the file; the failed write leaves it, closed.
      std::vector<std::wstring> added = NewFilesSince(before, SystemTempDirectory());
      ASSERT_EQ(1u, added.size()) << c.name;
    } else {
      EXPECT_EQ(L"", result) << c.name;
      ASSERT_EQ(VT_BSTR, V_VT(&path)) << c.name;
      EXPECT_EQ(BytesOf(c.written), ReadFileBytes(Text(V_BSTR(&path)))) << c.name;
    }
    VariantClear(&path);
    VariantClear(&c.data);
  }
}

TEST_F(GetUploadFileTest, ThePathReachesTheVariableThatTheHolderRefersTo) {
  VARIANT variable = TextVariant(L"old");
  VARIANT holder{};
  V_VT(&holder) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&holder) = &variable;
  EXPECT_EQ(L"", Store(TextVariant(L"x"), &holder));
  ASSERT_EQ(VT_BSTR, V_VT(&variable));
  EXPECT_TRUE(StartsWith(FileNameOf(Text(V_BSTR(&variable))), L"QP"));

  BSTR typed = SysAllocString(L"old");
  V_VT(&holder) = VT_BYREF | VT_BSTR;
  V_BSTRREF(&holder) = &typed;
  EXPECT_EQ(L"", Store(TextVariant(L"x"), &holder)) << "a typed string variable, as VB passes one";
  EXPECT_TRUE(FileExists(Text(typed)));
  SysFreeString(typed);
  VariantClear(&variable);
}

TEST_F(GetUploadFileTest, AVariableThatCannotTakeThePathKeepsItsValueAndTheFileStays) {
  LONG number = 7;
  VARIANT holder{};
  V_VT(&holder) = VT_BYREF | VT_I4;
  V_I4REF(&holder) = &number;
  std::vector<std::wstring> before = FilesIn(SystemTempDirectory());
  EXPECT_EQ(std::wstring(kStoreError) + L"13:Type mismatch", Store(TextVariant(L"kept"), &holder));
  EXPECT_EQ(7, number);
  std::vector<std::wstring> added = NewFilesSince(before, SystemTempDirectory());
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(BytesOf("kept"), ReadFileBytes(SystemTempDirectory() + added[0]));
}

TEST_F(GetUploadFileTest, AMissingTemporaryDirectoryGivesTheStoreErrorAndNoFile) {
  std::wstring missing = SystemTempDirectory() + L"no-such-directory-" + std::to_wstring(GetCurrentProcessId());
  std::vector<std::wstring> before = FilesIn(SystemTempDirectory());
  std::wstring result;
  VARIANT path = TextVariant(L"unchanged");
  {
    EnvironmentOverride tmp(L"TMP", missing), temp(L"TEMP", missing);
    result = Store(TextVariant(L"data"), &path);
  }
  EXPECT_TRUE(StartsWith(result, kStoreError)) << result;
  EXPECT_EQ(L"unchanged", TextOf(path));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(missing.c_str()));
  EXPECT_TRUE(NewFilesSince(before, SystemTempDirectory()).empty());
  VariantClear(&path);
}

// A directory text too long for the 512-byte buffer (Wine answers 0 for it, Windows its length):
// the name request is never made, so the directory, which exists, gets no file.
TEST_F(GetUploadFileTest, ATemporaryDirectoryOf512BytesOrMoreGivesTheEmptyNameWithoutANameRequest) {
  TempDirectory base;
  std::wstring deep = L"\\\\?\\" + base.Path();
  while (deep.size() - 4 < 530) {
    deep += std::wstring(100, L'd') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  std::wstring directory = deep.substr(4);
  VARIANT path = TextVariant(L"unchanged");
  std::wstring result;
  {
    EnvironmentOverride tmp(L"TMP", directory), temp(L"TEMP", directory);
    char probe[512] = {};
    DWORD length = GetTempPathA(512, probe);
    ASSERT_TRUE(length == 0 || length >= 512) << length;
    result = Store(TextVariant(L"data"), &path);
  }
  EXPECT_TRUE(StartsWith(result, kStoreError)) << result;
  EXPECT_EQ(L"unchanged", TextOf(path));
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((deep + L"*").c_str(), &found);
  int files = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(0, files);
  // TempDirectory cannot remove what lies beyond the path limit.
  while (deep.size() > 4 + base.Path().size()) {
    RemoveDirectoryW(deep.c_str());
    deep.erase(deep.find_last_of(L'\\', deep.size() - 2) + 1);
  }
  VariantClear(&path);
}

}  // namespace
