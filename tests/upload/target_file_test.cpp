// What UploadFile leaves on disk: the stored file byte for byte, where it goes, replacing an
// earlier file, and the failures that must leave the old file and no stray file behind.
#include <algorithm>
#include <functional>
#include <iterator>

#include "upload_support.h"

namespace {

using namespace upload_tests;

class StoreTest : public ComTest {};

using Names = std::vector<std::wstring>;

Names Sorted(Names names) {
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  return names;
}

// Some bytes a text-mode write would damage: CR LF, a lone LF, a zero, a byte above 127.
Bytes PhotoBytes() {
  return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, '\r', '\n',
               0x1A, '\n', '\r', 0x80, 0x9D, 0x2D, 0x2D, 0xFF, 0xD9};
}

TEST_F(StoreTest, PhotoIsStoredInThePagesDirectoryUnderTheClientsName) {
  PageInDirectory page(MultipartBody()
                           .Field("comment", "holiday")
                           .File("upload", "C:\\My Files\\photo.jpg", PhotoBytes(), "image/jpeg")
                           .Finish());
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(PhotoBytes(), ReadFileBytes(page.Dir() + L"photo.jpg"));
  EXPECT_EQ(Names{L"photo.jpg"}, page.Files()) << "no other file is left";
  EXPECT_EQ(L"photo.jpg", TargetFileNameOf(upload.Get()));
  EXPECT_EQ(page.Dir(), TargetPathOf(upload.Get()));
}

TEST_F(StoreTest, EveryByteValueIsStoredByteForByte) {
  Bytes content;
  for (int value = 0; value < 256; ++value) content.push_back(static_cast<std::uint8_t>(value));
  for (int value = 255; value >= 0; --value) content.push_back(static_cast<std::uint8_t>(value));
  PageInDirectory page(OneFile("bytes.bin", content));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  ASSERT_EQ(1252u, GetACP());
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(content, ReadFileBytes(page.Dir() + L"bytes.bin"));
}

TEST_F(StoreTest, EmptyFileCreatesAnEmptyTarget) {
  PageInDirectory page(OneFile("empty.txt", Bytes{}));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  ASSERT_TRUE(FileExists(page.Dir() + L"empty.txt"));
  EXPECT_EQ(Bytes{}, ReadFileBytes(page.Dir() + L"empty.txt"));
  EXPECT_EQ(Names{L"empty.txt"}, page.Files());
}

TEST_F(StoreTest, ContentOfABodyCutShortIsStoredToItsEnd) {
  PageInDirectory page(MultipartBody().File("f", "cut.txt", BytesOf("no delimiter after me")).Unfinished());
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(BytesOf("no delimiter after me"), ReadFileBytes(page.Dir() + L"cut.txt"));
}

TEST_F(StoreTest, ExistingFileIsReplaced) {
  PageInDirectory page(OneFile("photo.jpg", BytesOf("new")));
  WriteFileBytes(page.Dir() + L"photo.jpg", BytesOf("the old and much longer content"));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(BytesOf("new"), ReadFileBytes(page.Dir() + L"photo.jpg"));
  EXPECT_EQ(Names{L"photo.jpg"}, page.Files());
}

// The new file takes the old one's place: another name of the old file (a hard link) keeps the
// old bytes, which a write into the old file would not leave.
TEST_F(StoreTest, ReplacingPutsANewFileInPlaceOfTheOld) {
  PageInDirectory page(OneFile("photo.jpg", BytesOf("new")));
  const std::wstring target = page.Dir() + L"photo.jpg", link = page.Dir() + L"link.jpg";
  WriteFileBytes(target, BytesOf("old bytes"));
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), target.c_str(), nullptr));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(BytesOf("new"), ReadFileBytes(target));
  EXPECT_EQ(BytesOf("old bytes"), ReadFileBytes(link));
  EXPECT_EQ((Names{L"link.jpg", L"photo.jpg"}), Sorted(page.Files()));
}

// The new file gets a name of its own: files beside the target, also ones named as a temporary
// copy of it might be, are left as they were.
TEST_F(StoreTest, OtherFilesBesideTheTargetAreLeftAlone) {
  const wchar_t* others[] = {L"photo.jpg.tmp", L"photo.tmp", L"~photo.jpg", L"photo.jpg~", L"photo.jpg.new",
                             L"qpu1.tmp", L"qpu0001.tmp", L"tmp1.tmp", L"receive.asp"};
  PageInDirectory page(OneFile("photo.jpg", BytesOf("new")));
  for (const wchar_t* other : others) WriteFileBytes(page.Dir() + other, BytesOf("keep me"));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(BytesOf("new"), ReadFileBytes(page.Dir() + L"photo.jpg"));
  Names expected(std::begin(others), std::end(others));
  expected.push_back(L"photo.jpg");
  EXPECT_EQ(Sorted(expected), Sorted(page.Files()));
  for (const wchar_t* other : others) EXPECT_EQ(BytesOf("keep me"), ReadFileBytes(page.Dir() + other)) << other;
}

TEST_F(StoreTest, TargetPathAndTargetFileNameOfThePageAreUsed) {
  TempDirectory elsewhere;
  PageInDirectory page(OneFile("photo.exe", BytesOf("MZ")));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  std::wstring path = elsewhere.Path();
  path.pop_back();  // the backslash is added
  SetText(upload.Get(), &_UploadFile::put_TargetPath, path);
  SetText(upload.Get(), &_UploadFile::put_TargetFileName, L"x.dat");
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(BytesOf("MZ"), ReadFileBytes(elsewhere.Path() + L"x.dat"));
  EXPECT_EQ(Names{L"x.dat"}, FilesIn(elsewhere.Path()));
  EXPECT_TRUE(page.Files().empty()) << "nothing in the page's directory";
  EXPECT_EQ(L"x.dat", TargetFileNameOf(upload.Get()));
  EXPECT_EQ(elsewhere.Path(), TargetPathOf(upload.Get()));
}

// A string return touches nothing on disk, not even a file of the same name, yet keeps the
// defaults of the name and the path.
TEST_F(StoreTest, ReturnAsStringLeavesTheDiskAlone) {
  PageInDirectory page(OneFile("C:\\pics\\photo.jpg", PhotoBytes()));
  WriteFileBytes(page.Dir() + L"photo.jpg", BytesOf("old"));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  std::wstring content;
  EXPECT_EQ(L"", UploadAsString(upload.Get(), &content));
  EXPECT_EQ(AnsiTextOf(PhotoBytes()), content);
  EXPECT_EQ(BytesOf("old"), ReadFileBytes(page.Dir() + L"photo.jpg"));
  EXPECT_EQ(Names{L"photo.jpg"}, page.Files());
  EXPECT_EQ(L"photo.jpg", TargetFileNameOf(upload.Get()));
  EXPECT_EQ(page.Dir(), TargetPathOf(upload.Get()));
}

// A second call works on the first capture, and under the name that the first call kept.
TEST_F(StoreTest, SecondCallUsesTheFirstCaptureAndTheKeptName) {
  TempDirectory second;
  PageInDirectory page(OneFile("C:\\My Files\\photo.jpg", BytesOf("first body")));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(BytesOf("first body"), ReadFileBytes(page.Dir() + L"photo.jpg"));

  page.page.SetBody(OneFile("other.png", BytesOf("a body never read")));
  SetText(upload.Get(), &_UploadFile::put_TargetPath, second.Path());
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(1, page.page.TotalBytesCalls());
  EXPECT_EQ(1, page.page.BinaryReadCalls());
  EXPECT_EQ(Names{L"photo.jpg"}, FilesIn(second.Path()));
  EXPECT_EQ(BytesOf("first body"), ReadFileBytes(second.Path() + L"photo.jpg"));
  EXPECT_EQ(L"photo.jpg", TargetFileNameOf(upload.Get()));
}

// The name kept by a call that was refused for the size is the one a later call stores under.
TEST_F(StoreTest, NameKeptByARefusedCallIsUsedLater) {
  PageInDirectory page(OneFile("big.txt", Repeated(20, 'b')));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  SetMaxFileSize(upload.Get(), 10);
  EXPECT_EQ(SizeRefusal(L"big.txt", 20, 10), CallUpload(upload.Get()));
  EXPECT_TRUE(page.Files().empty());
  SetMaxFileSize(upload.Get(), 0);
  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(Names{L"big.txt"}, page.Files());
}

// ----- failures -----

TEST_F(StoreTest, MissingTargetDirectoryIsPathNotFound) {
  PageInDirectory page(OneFile("photo.jpg", BytesOf("x")));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  SetText(upload.Get(), &_UploadFile::put_TargetPath, page.Dir() + L"missing");
  EXPECT_EQ(ErrorFragment(L"Path not found"), CallUpload(upload.Get()));
  EXPECT_TRUE(page.Files().empty()) << "no directory and no file made";
}

TEST_F(StoreTest, PageInAMissingDirectoryIsPathNotFound) {
  TempDirectory directory;
  Page page(OneFile("photo.jpg", BytesOf("x")), directory.Path() + L"gone\\receive.asp");
  ComPtr<_UploadFile> upload = page.StartUpload();
  EXPECT_EQ(ErrorFragment(L"Path not found"), CallUpload(upload.Get()));
  EXPECT_TRUE(FilesIn(directory.Path()).empty());
}

// Whatever stands at the target and makes the final step fail, it stays as it was, the new file is
// removed, and the page is told why in exact words.
TEST_F(StoreTest, ObstacleAtTheTargetStaysAndNoNewFileRemains) {
  struct Case {
    const char* what;
    std::function<HANDLE(const std::wstring& target)> place;  // answers a handle to close afterwards, or null
    std::wstring fragment;
  } cases[] = {
      {"a read-only file",
       [](const std::wstring& target) -> HANDLE {
         WriteFileBytes(target, BytesOf("old content"));
         EXPECT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
         return nullptr;
       },
       ErrorFragment(L"Permission denied")},
      {"a file held open",
       [](const std::wstring& target) -> HANDLE {
         WriteFileBytes(target, BytesOf("old content"));
         HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         EXPECT_NE(INVALID_HANDLE_VALUE, held);
         return held == INVALID_HANDLE_VALUE ? nullptr : held;
       },
       ErrorFragment(L"Permission denied")},
      {"a directory",
       [](const std::wstring& target) -> HANDLE {
         EXPECT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
         WriteFileBytes(target + L"\\inside.txt", BytesOf("inside"));
         return nullptr;
       },
       ErrorFragment(L"Permission denied")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageInDirectory page(OneFile("photo.jpg", BytesOf("new content")));
    const std::wstring target = page.Dir() + L"photo.jpg";
    HANDLE held = c.place(target);
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    EXPECT_EQ(c.fragment, CallUpload(upload.Get()));
    if (held) CloseHandle(held);
    EXPECT_EQ(Names{L"photo.jpg"}, page.Files());
    if (GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      EXPECT_EQ(BytesOf("inside"), ReadFileBytes(target + L"\\inside.txt"));
      EXPECT_EQ(Names{L"inside.txt"}, FilesIn(target + L"\\"));
      DeleteFileW((target + L"\\inside.txt").c_str());
      RemoveDirectoryW(target.c_str());
    } else {
      SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(BytesOf("old content"), ReadFileBytes(target));
    }
  }
}

// A name the page gives that no file may carry is refused before any file is made.
TEST_F(StoreTest, TargetNameTheFileSystemRefusesLeavesNoNewFile) {
  const wchar_t* names[] = {L"a?b.txt", L"a*b.txt", L"a<b>.txt", L"a|b.txt"};
  for (const wchar_t* name : names) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
    PageInDirectory page(OneFile("photo.jpg", BytesOf("content")));
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    SetText(upload.Get(), &_UploadFile::put_TargetFileName, name);
    std::wstring result = CallUpload(upload.Get());
    EXPECT_TRUE(IsEscapedErrorFragment(result));
    EXPECT_TRUE(page.Files().empty()) << ::testing::PrintToString(page.Files());
  }
}

// Up to 259 units the path is used as it stands; one more and it is refused whole, before any
// file is made, whether the name came from the client or from the page.
TEST_F(StoreTest, TargetPathOfMoreThan259UnitsIsRefusedWhole) {
  for (std::size_t length : {259u, 260u, 400u}) {
    SCOPED_TRACE(length);
    PageInDirectory page(OneFile("photo.jpg", BytesOf("content")));
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    ASSERT_LT(page.Dir().size() + 8, 259u);
    const std::wstring name = std::wstring(length - page.Dir().size() - 4, L'n') + L".jpg";
    SetText(upload.Get(), &_UploadFile::put_TargetFileName, name);
    const std::wstring result = CallUpload(upload.Get());
    if (length <= 259) {
      EXPECT_EQ(L"", result);
      EXPECT_EQ(Names{name}, page.Files());
    } else {
      EXPECT_EQ(ErrorFragment(L"Bad file name or number"), result);
      EXPECT_TRUE(page.Files().empty()) << ::testing::PrintToString(page.Files());
    }
  }
}

}  // namespace

namespace {

// A page builds TargetFileName from what the client sent ("photo-" & RequestField("id")): while a
// deny list is in force, the name that would be written is judged by it too, its short alias
// included, and refused with the extension fragment of that name's extension. An allow list judges
// the client's name alone, since pages rename on purpose.
TEST_F(StoreTest, ADenyListAlsoJudgesThePagesTargetFileName) {
  struct Case {
    const char* target;
    std::vector<std::wstring> deny, allow;
    const wchar_t* refusedExtension;  // nullptr: stored under the target
  } cases[] = {
      {"photo-x.asp", {L"asp"}, {}, L"asp"},
      {"photo-x.ASP", {L"asp"}, {}, L"ASP"},
      {"photo-x.asp1", {L"asp"}, {}, L"asp1"},
      {"photo-x.a sp", {L"asp"}, {}, L"a sp"},
      {"photo-x.aspx", {L"exe", L"ASP"}, {}, L"aspx"},
      {"sub\\x.asp", {L"asp"}, {}, L"asp"},
      {"photo-x.jpg", {L"asp"}, {}, nullptr},
      {"photo-x.as", {L"asp"}, {}, nullptr},
      {"photo-x", {L"asp"}, {}, nullptr},
      {"photo-x.asp", {}, {L"jpg"}, nullptr},   // the allow list admitted the client's photo.jpg
      {"photo-x.asp", {}, {}, nullptr},         // no list: the page's own choice
  };
  for (const Case& c : cases) {
    PageInDirectory page(OneFile("C:\\pics\\photo.jpg", BytesOf("content")));
    CreateDirectoryW((page.Dir() + L"sub").c_str(), nullptr);
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    if (!c.deny.empty()) {
      ASSERT_EQ(S_OK, SetList(upload.Get(), false, c.deny));
    }
    if (!c.allow.empty()) {
      ASSERT_EQ(S_OK, SetList(upload.Get(), true, c.allow));
    }
    const std::wstring target = WideOf(c.target);
    SetText(upload.Get(), &_UploadFile::put_TargetFileName, target);
    const std::wstring answer = CallUpload(upload.Get());
    if (c.refusedExtension) {
      EXPECT_EQ(ExtensionRefusal(c.refusedExtension), answer) << c.target;
      EXPECT_EQ(Names{L"sub"}, page.Files()) << c.target << ": nothing written";
      EXPECT_TRUE(FilesIn(page.Dir() + L"sub\\").empty()) << c.target;
    } else {
      EXPECT_EQ(L"", answer) << c.target;
      EXPECT_EQ(BytesOf("content"), ReadFileBytes(page.Dir() + target)) << c.target;
      DeleteFileW((page.Dir() + target).c_str());
    }
    RemoveDirectoryW((page.Dir() + L"sub").c_str());
  }
}

}  // namespace
