// Uploaded bytes come back byte for byte whatever the system's ANSI code page, also where the
// code page does not map a byte by itself (lead bytes of 932, every byte from 128 on under UTF-8).
#include <cstdlib>
#include <set>

#include "page.h"

namespace {

using namespace testing_support;

class CodePageTest : public ComTest {};

Bytes AllByteValues() {
  Bytes bytes(256);
  for (int value = 0; value < 256; ++value) bytes[value] = static_cast<std::uint8_t>(value);
  // Also every byte after every lead byte of a double-byte code page would pair with.
  for (int value = 255; value >= 0; --value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

// The uploaded content as UploadFile returns it as a string.
std::wstring ReturnedAsString(const Bytes& content) {
  Page page(MultipartBody().File("f", "bytes.bin", content).Finish(), L"C:\\site\\receive.asp");
  ComPtr<_UploadFile> upload = page.StartUpload();
  comframe::Variant returned;
  EXPECT_EQ(L"", CallUpload(upload.Get(), true, returned.Get()));
  return TextOf(*returned.Get());
}

TEST_F(CodePageTest, RunsUnderTheExpectedCodePage) {
  const char* expected = std::getenv("EXPECTED_ACP");
  ASSERT_NE(nullptr, expected);
  EXPECT_EQ(static_cast<UINT>(std::atoi(expected)), GetACP());
}

TEST_F(CodePageTest, EveryByteValueIsStoredByteForByte) {
  TempDirectory directory;
  Bytes content = AllByteValues();
  Page page(MultipartBody().Field("before", "x").File("f", "C:\\data\\bytes.bin", content).Finish(),
            directory.Path() + L"receive.asp");
  ComPtr<_UploadFile> upload = page.StartUpload();
  ASSERT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(content, ReadFileBytes(directory.Path() + L"bytes.bin"));
}

TEST_F(CodePageTest, EveryByteValueIsOneDistinctCharacterOfTheReturnedText) {
  Bytes content = AllByteValues();
  std::wstring text = ReturnedAsString(content);
  ASSERT_EQ(content.size(), text.size());
  std::set<wchar_t> distinct(text.begin(), text.begin() + 256);
  EXPECT_EQ(256u, distinct.size());
  EXPECT_EQ(L'A', text[65]);
  EXPECT_EQ(L'\0', text[0]);
  EXPECT_EQ(text[10], L'\n');
}

// The content returned as a string and handed to GetUploadedFile reaches its temporary file as the
// bytes that were uploaded.
TEST_F(CodePageTest, EveryByteValueReturnedAsAStringIsStoredByteForByteByGetUploadedFile) {
  Bytes content = AllByteValues();
  std::wstring text = ReturnedAsString(content);
  comframe::Variant returned = OwnedText(text);
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  comframe::Variant path;
  comframe::Bstr result;
  ASSERT_EQ(S_OK, store->GetUploadFile(*returned.Get(), path.Get(), result.Put()));
  EXPECT_EQ(L"", Text(result.Get()));
  ASSERT_EQ(VT_BSTR, V_VT(path.Get()));
  std::wstring stored = Text(V_BSTR(path.Get()));
  EXPECT_EQ(content, ReadFileBytes(stored));
  DeleteFileW(stored.c_str());
}

// A file stored is found in the body's bytes, without the request text; content handed back is
// found in the text. Both ways give the same answer, the same client name and the same content,
// also for names of every byte from 128 on (lead bytes of 932, bytes that UTF-8 maps to nothing
// alone, characters of two bytes), under each ANSI code page.
TEST_F(CodePageTest, TheBytesAndTheTextGiveTheSameUpload) {
  TempDirectory directory;
  const Bytes content = AllByteValues();
  // Each byte from 128 on before a backslash (a trail byte of 932) and before a UTF-8 trail byte.
  for (int index = 0; index < 256; ++index) {
    const char lead = static_cast<char>(0x80 + index / 2), trail = index % 2 ? '\\' : '\xA9';
    const std::string name = std::string("n") + lead + trail + "x.txt";
    SCOPED_TRACE(index);
    const Bytes body = MultipartBody().Field("note", "x").File("f", name, content).Finish();
    Page stored(body, directory.Path() + L"receive.asp");
    ComPtr<_UploadFile> byBytes = stored.StartUpload();
    const std::wstring storedResult = CallUpload(byBytes.Get());

    Page returned(body, directory.Path() + L"receive.asp");
    ComPtr<_UploadFile> byText = returned.StartUpload();
    comframe::Variant field = OwnedText(L"note"), value, text;
    ASSERT_EQ(S_OK, byText->RequestField(field.Get(), value.Get()));  // the text is built first
    const std::wstring returnedResult = CallUpload(byText.Get(), true, text.Get());

    EXPECT_EQ(storedResult, returnedResult);
    const std::wstring clientName = GetText(byBytes.Get(), &_UploadFile::get_TargetFileName);
    EXPECT_EQ(clientName, GetText(byText.Get(), &_UploadFile::get_TargetFileName));
    if (!storedResult.empty()) continue;
    EXPECT_EQ(content, ReadFileBytes(directory.Path() + clientName));
    EXPECT_EQ(ReturnedAsString(content), TextOf(*text.Get()));
    DeleteFileW((directory.Path() + clientName).c_str());
  }
}

}  // namespace
