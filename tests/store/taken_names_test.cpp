// GetUploadFile once every temporary name is taken. Windows' naming service then fails; Wine's
// hands back a name that is taken, and the store must not write into a file it did not make: it
// answers with the store error text and the abort vote, and every file stays as it was.
#include "transaction_server.h"

#include <map>

#include "store_support.h"

namespace {

using namespace testing_support;

struct FileState {
  ULONGLONG size;
  ULONGLONG written;
  bool operator==(const FileState& other) const { return size == other.size && written == other.written; }
};

std::map<std::wstring, FileState> StateOf(const std::wstring& directory) {
  std::map<std::wstring, FileState> state;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return state;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    state[found.cFileName] = {static_cast<ULONGLONG>(found.nFileSizeHigh) << 32 | found.nFileSizeLow,
                              static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                  found.ftLastWriteTime.dwLowDateTime};
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return state;
}

// The folders that the test's fixture filled (take_every_name.sh), from the environment.
std::wstring TakenNamesFolder(const wchar_t* which) {
  wchar_t base[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"QP_TAKEN_NAMES", base, MAX_PATH)) return {};
  std::wstring folder = std::wstring(base) + L"\\" + which + L"\\";
  for (wchar_t& unit : folder) unit = unit == L'/' ? L'\\' : unit;
  return folder;
}

class TakenNamesTest : public ComTest {};

TEST_F(TakenNamesTest, AFileThatIsNotNewAndEmptyIsLeftAloneAndTheStoreRefused) {
  for (const wchar_t* which : {L"old-empty", L"holding-data"}) {
    const std::wstring folder = TakenNamesFolder(which);
    SCOPED_TRACE(::testing::PrintToString(folder));
    ASSERT_FALSE(folder.empty()) << "QP_TAKEN_NAMES names the fixture's folder";
    const std::map<std::wstring, FileState> before = StateOf(folder);
    ASSERT_EQ(65535u, before.size()) << "every name is taken";

    Activity activity;
    ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
    ASSERT_TRUE(store);
    ComPtr<IObjectControl> control;
    ASSERT_EQ(S_OK, store.As(&control));
    control->Activate();
    comframe::Variant path = OwnedText(L"unchanged");
    std::wstring result;
    {
      EnvironmentOverride tmp(L"TMP", folder), temp(L"TEMP", folder);
      result = CallStore(store.Get(), OwnedText(L"data that must not land in another file"), path.Get()).text;
    }
    EXPECT_EQ(L"qpGetUploadedFile.GetUploadFile Error:58:File already exists", result);
    EXPECT_EQ(L"abort", activity.Votes());
    EXPECT_EQ(L"unchanged", TextOf(*path.Get()));
    EXPECT_TRUE(before == StateOf(folder)) << "no file written to, none added";
  }
}

}  // namespace
