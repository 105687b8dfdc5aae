// Real faults of the file system under both libraries: a disk that fills during a write, and a
// directory that goes away between two uploads. The full disk is S:, a small tmpfs that
// ./dev test mounts and maps into the Wine prefix where the machine allows it.
#include "QPUploadForm.h"
#include "asp_objects.h"
#include "comframe/ownership.h"
#include "transaction_server.h"
#include "../store/store_support.h"
#include "../upload/upload_support.h"

namespace {

using namespace upload_tests;

constexpr wchar_t kSmallDrive[] = L"S:\\";
constexpr ULONGLONG kSmallDriveLargest = 64ull << 20;

// The small drive, emptied before and after a test, with all but `leave` bytes taken by a filler.
class SmallDrive {
 public:
  static bool Available() {
    ULARGE_INTEGER free{}, total{};
    return GetDiskFreeSpaceExW(kSmallDrive, &free, &total, nullptr) && total.QuadPart < kSmallDriveLargest;
  }
  SmallDrive() { Empty(kSmallDrive); }
  ~SmallDrive() { Empty(kSmallDrive); }

  void LeaveFree(ULONGLONG leave) {
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(kSmallDrive, &free, nullptr, nullptr));
    ASSERT_GT(free.QuadPart, leave);
    HANDLE filler = CreateFileW(L"S:\\filler", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, filler);
    std::vector<char> chunk(64 * 1024, 'f');
    for (ULONGLONG left = free.QuadPart - leave; left > 0;) {
      DWORD part = static_cast<DWORD>(std::min<ULONGLONG>(left, chunk.size())), written = 0;
      if (!WriteFile(filler, chunk.data(), part, &written, nullptr) || written == 0) break;
      left -= written;
    }
    CloseHandle(filler);
  }

 private:
  static void Empty(const std::wstring& directory) {
    for (const std::wstring& name : FilesIn(directory)) DeleteFileW((directory + name).c_str());
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      std::wstring name = found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
        Empty(directory + name + L"\\");
        RemoveDirectoryW((directory + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
};

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<std::uint8_t>(at * 31 + seed);
  return bytes;
}

class FaultTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    if (!SmallDrive::Available())
      GTEST_SKIP() << "no small drive S: (./dev test mounts one where the machine allows mounting a tmpfs)";
  }
};

// A target that exists is replaced through a new file; one that does not is written in place.
// Either way a full disk leaves the directory as it was.
TEST_F(FaultTest, ADiskThatFillsDuringAReplaceKeepsTheOldFileAndLeavesNoNewOne) {
  for (bool targetExists : {true, false}) {
    SmallDrive drive;
    ASSERT_TRUE(CreateDirectoryW(L"S:\\site", nullptr));
    const std::wstring target = L"S:\\site\\photo.jpg";
    const Bytes old = Pattern(20000, 7);
    if (targetExists) WriteFileBytes(target, old);
    drive.LeaveFree(64 * 1024);

    Page page(OneFile("photo.jpg", Pattern(300000, 1)), L"S:\\site\\receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    std::wstring result = CallUpload(upload.Get());
    EXPECT_EQ(ErrorFragment(L"Disk full"), result) << targetExists;
    if (targetExists) {
      EXPECT_EQ(old, ReadFileBytes(target));
      EXPECT_EQ(std::vector<std::wstring>{L"photo.jpg"}, FilesIn(L"S:\\site\\")) << "no temporary file is left";
    } else {
      EXPECT_EQ(std::vector<std::wstring>{}, FilesIn(L"S:\\site\\")) << "nothing partial is left";
    }
  }
}

TEST_F(FaultTest, AFullTemporaryDirectoryGivesTheStoreErrorAndTheAbortVote) {
  SmallDrive drive;
  ASSERT_TRUE(CreateDirectoryW(L"S:\\temp", nullptr));
  EnvironmentOverride tmp(L"TMP", L"S:\\temp\\"), temp(L"TEMP", L"S:\\temp\\");
  drive.LeaveFree(32 * 1024);
  Activity activity;
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  ComPtr<IObjectControl> control;
  ASSERT_EQ(S_OK, store.As(&control));
  ASSERT_EQ(S_OK, control->Activate());

  std::wstring big(300000, L'x');
  comframe::Variant path = OwnedText(L"unchanged");
  EXPECT_EQ(L"qpGetUploadedFile.GetUploadFile Error:61:Disk full", CallStore(store.Get(), OwnedText(big), path.Get()).text);
  EXPECT_EQ(L"unchanged", TextOf(*path.Get()));
  EXPECT_EQ(L"abort", activity.Votes());
  EXPECT_EQ(1u, FilesIn(L"S:\\temp\\").size()) << "the partly written file stays, closed";
}

// A form read from a consuming host, its temporary files in `tempFolder` (the system's when empty).
struct FormOnPage {
  FormOnPage(const Bytes& body, const std::wstring& tempFolder) {
    host::HostSettings settings;
    settings.body = body;
    settings.consumeBody = true;
    settings.serverVariables[L"CONTENT_TYPE"] = L"multipart/form-data; boundary=----QPTestBoundary7MA4YWxk";
    page = host::MakeContext(std::move(settings));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Form, nullptr, CLSCTX_INPROC_SERVER, IID_IUploadForm,
                                     reinterpret_cast<void**>(form.GetAddressOf())));
    EXPECT_EQ(S_OK, form->OnStartPage(page.context.Get()));
    if (!tempFolder.empty()) {
      EXPECT_EQ(S_OK, form->put_TempFolder(BstrOf(tempFolder).Get()));
    }
  }
  ComPtr<IUploadedFile> First() {
    comframe::Variant key(1L), file;
    EXPECT_EQ(S_OK, form->Files(*key.Get(), file.Put()));
    ComPtr<IUploadedFile> wanted;
    if (V_VT(file.Get()) == VT_DISPATCH) V_DISPATCH(file.Get())->QueryInterface(IID_IUploadedFile, reinterpret_cast<void**>(wanted.GetAddressOf()));
    return wanted;
  }
  HRESULT SaveIn(const std::wstring& folder) {
    comframe::Variant where = OwnedText(folder);
    comframe::Bstr used;
    return First()->SaveIn(*where.Get(), *comframe::Variant().Get(), used.Put());
  }
  host::HostContext page;
  ComPtr<IUploadForm> form;
};

constexpr HRESULT kDiskFull = static_cast<HRESULT>(0x800A003D);

TEST_F(FaultTest, AFormWhoseTemporaryDriveFillsWhileReadingLeavesNoTemporaryFile) {
  SmallDrive drive;
  ASSERT_TRUE(CreateDirectoryW(L"S:\\temp", nullptr));
  drive.LeaveFree(64 * 1024);
  FormOnPage page(MultipartBody().Field("a", "b").File("up", "big.bin", Pattern(300000, 3)).Finish(), L"S:\\temp");
  EXPECT_EQ(kDiskFull, page.form->Read());
  EXPECT_TRUE(FilesIn(L"S:\\temp\\").empty()) << "no temporary file is left";
}

TEST_F(FaultTest, AFormFileSavedToAnotherDriveIsCopiedWholeOrNotAtAll) {
  SmallDrive drive;
  ASSERT_TRUE(CreateDirectoryW(L"S:\\temp", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"S:\\site", nullptr));
  const Bytes content = Pattern(300000, 4);
  const Bytes body = MultipartBody().File("up", "photo.jpg", content).Finish();

  // From S: to another drive: the volume allows no move, so the content is copied.
  TempDirectory elsewhere;
  FormOnPage across(body, L"S:\\temp");
  ASSERT_EQ(S_OK, across.form->Read());
  ASSERT_EQ(S_OK, across.SaveIn(elsewhere.Path()));
  EXPECT_EQ(content, ReadFileBytes(elsewhere.Path() + L"photo.jpg"));
  EXPECT_EQ(std::vector<std::wstring>{L"photo.jpg"}, FilesIn(elsewhere.Path()));
  EXPECT_TRUE(FilesIn(L"S:\\temp\\").empty()) << "the temporary file went once the copy was in place";

  // Onto a full S: the copy fails: nothing appears there, and the temporary file is still there to save elsewhere.
  drive.LeaveFree(64 * 1024);
  FormOnPage full(body, L"");
  ASSERT_EQ(S_OK, full.form->Read());
  EXPECT_EQ(kDiskFull, full.SaveIn(L"S:\\site\\"));
  EXPECT_TRUE(FilesIn(L"S:\\site\\").empty()) << "nothing half-written is left";
  TempDirectory second;
  ASSERT_EQ(S_OK, full.SaveIn(second.Path()));
  EXPECT_EQ(content, ReadFileBytes(second.Path() + L"photo.jpg"));
}

// A temporary file that cannot be removed once copied across (read-only here; on a server, held open
// by a scanner) stays the form's: a second save copies it again, and the form's end removes it.
TEST_F(FaultTest, AFormsTemporaryFileThatOutlivesACopyIsRemovedAtTheFormsEnd) {
  SmallDrive drive;
  ASSERT_TRUE(CreateDirectoryW(L"S:\\temp", nullptr));
  const Bytes content = Pattern(100000, 5);
  TempDirectory first, second;
  {
    FormOnPage across(MultipartBody().File("up", "photo.jpg", content).Finish(), L"S:\\temp");
    ASSERT_EQ(S_OK, across.form->Read());
    const std::vector<std::wstring> temporary = FilesIn(L"S:\\temp\\");
    ASSERT_EQ(1u, temporary.size());
    const std::wstring path = L"S:\\temp\\" + temporary[0];
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(S_OK, across.SaveIn(first.Path()));
    EXPECT_EQ(S_OK, across.SaveIn(second.Path()));
    EXPECT_EQ(std::vector<std::wstring>{temporary}, FilesIn(L"S:\\temp\\")) << "kept while it cannot go";
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
  EXPECT_TRUE(FilesIn(L"S:\\temp\\").empty()) << "the form's end removed its temporary file";
  for (const TempDirectory* folder : {&first, &second}) {
    const std::wstring copy = folder->Path() + L"photo.jpg";
    EXPECT_EQ(content, ReadFileBytes(copy));
    SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);  // the copy took the read-only attribute along
  }
}

class VanishingDirectoryTest : public ComTest {};

TEST_F(VanishingDirectoryTest, ATargetDirectoryThatDisappearsBetweenTwoUploadsIsPathNotFound) {
  TempDirectory site;
  const std::wstring incoming = site.Path() + L"incoming\\";
  ASSERT_TRUE(CreateDirectoryW(incoming.c_str(), nullptr));
  Page page(OneFile("photo.jpg", BytesOf("first")), site.Path() + L"receive.asp");
  ComPtr<_UploadFile> upload = page.StartUpload();
  SetText(upload.Get(), &_UploadFile::put_TargetPath, incoming);
  ASSERT_EQ(L"", CallUpload(upload.Get()));
  ASSERT_TRUE(DeleteFileW((incoming + L"photo.jpg").c_str()));
  ASSERT_TRUE(RemoveDirectoryW(incoming.c_str()));

  EXPECT_EQ(ErrorFragment(L"Path not found"), CallUpload(upload.Get()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(incoming.c_str())) << "nothing recreates it";
  EXPECT_TRUE(FilesIn(site.Path()).empty());
}

}  // namespace
