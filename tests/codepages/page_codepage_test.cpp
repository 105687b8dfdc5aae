// Names and field values in the page's own code page (Response.CodePage), under each system ANSI
// code page: decoded when the page's code page is another one, one character per byte otherwise
// (no CodePage property, a failing one, one the system does not know, or the ANSI code page
// itself). The content is never decoded.
#include <optional>

#include "comframe/codepage.h"
#include "page.h"

namespace {

using namespace testing_support;

class PageCodePageTest : public ComTest {};

std::string Encoded(const std::wstring& text, UINT codePage) {
  int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(length, '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// Today's reading of bytes: each the character of that byte under the ANSI code page.
std::wstring OneCharPerByte(const std::string& bytes) {
  std::u16string chars = comframe::ByteCharsOf(bytes);
  return std::wstring(chars.begin(), chars.end());
}

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What a Response's CodePage gives the component.
struct ResponseCodePage {
  const char* label;
  std::optional<LONG> codePage;  // unset: no such property
  HRESULT failure = S_OK;
};

constexpr UINT kNone = 0;

// The code page that names are read in, or kNone for one character per byte.
UINT DecodingCodePage(const ResponseCodePage& response) {
  if (!response.codePage || FAILED(response.failure) || !IsValidCodePage(*response.codePage)) return kNone;
  return static_cast<UINT>(*response.codePage) == GetACP() ? kNone : static_cast<UINT>(*response.codePage);
}

const ResponseCodePage kResponses[] = {
    {"no CodePage property", std::nullopt},
    {"CodePage fails", 65001, E_FAIL},
    {"unknown code page", 4711},
    {"65001", 65001},
    {"932", 932},
    {"1252", 1252},
};

// A name, a field's name and its value as the page's code page writes them, and as they must come
// back. The field is asked for with its ASCII letters in the other case.
struct Written {
  std::wstring name;       // the client's file name
  std::wstring field;      // as in the form
  std::wstring asked;      // as the page asks for it
  std::wstring value;
};

const Written kTexts[] = {
    {L"\u65e5\u672c.txt", L"Name \u540d", L"NAME \u540d", L"Zo\u00eb \u65e5\u672c"},
    {L"r\u00e9sum\u00e9.txt", L"Caf\u00e9", L"CAF\u00e9", L"caf\u00e9 cr\u00e8me"},
    // 0x5C, the backslash, is the trail byte of the first character under 932.
    {L"\u8868\u793a.txt", L"\u8868x", L"\u8868X", L"\u8868"},
    {L"emoji \U0001F600.txt", L"e\U0001F600", L"E\U0001F600", L"\U0001F44D ok"},
};

// The name as today's reading finds it: one character per byte, after the last \\ or /.
std::wstring UndecodedName(const std::string& bytes) {
  std::wstring name = OneCharPerByte(bytes);
  return name.substr(name.find_last_of(L"\\/") + 1);
}

// Whether the code page can write the text and read it back.
bool Writable(const std::wstring& text, UINT codePage) {
  std::string bytes = Encoded(text, codePage);
  int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring back(length, L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), back.data(), length);
  return back == text;
}

std::wstring FieldOf(_UploadFile* upload, const std::wstring& name) {
  comframe::Variant key = OwnedText(name), value;
  EXPECT_EQ(S_OK, upload->RequestField(key.Get(), value.Get()));
  return TextOf(*value.Get());
}

TEST_F(PageCodePageTest, NamesAndFieldsAreReadInThePagesCodePageAndTheContentStaysAsItWas) {
  const Bytes content = {0x00, 0x80, 0x81, 0xC3, 0xA9, 0x93, 0xFA, 0xFF, 0x5C, '\r', '\n'};
  for (const ResponseCodePage& response : kResponses) {
    // The bytes are written in the code page that the Response names (or UTF-8 when it names none).
    const UINT writing = response.codePage && IsValidCodePage(*response.codePage) ? *response.codePage : CP_UTF8;
    const UINT decoding = DecodingCodePage(response);
    for (const Written& text : kTexts) {
      if (!Writable(text.name, writing) || !Writable(text.field, writing) || !Writable(text.value, writing)) continue;
      SCOPED_TRACE(std::string(response.label) + ", name of " + std::to_string(text.name.size()) + " units");
      const std::string nameBytes = Encoded(text.name, writing), valueBytes = Encoded(text.value, writing);
      const std::string fieldName = Encoded(text.field, writing);
      TempDirectory directory;
      PageSettings settings;
      settings.body = MultipartBody().Field(fieldName, valueBytes).File("f", "C:\\x\\" + nameBytes, content).Finish();
      settings.serverVariables = {{L"PATH_TRANSLATED", directory.Path() + L"receive.asp"}};
      settings.codePage = response.codePage;
      settings.codePageFailure = response.failure;
      Page page(settings);
      ComPtr<_UploadFile> upload = page.StartUpload();

      ASSERT_EQ(L"", CallUpload(upload.Get()));
      const std::wstring expectedName = decoding ? text.name : UndecodedName(nameBytes);
      EXPECT_EQ(expectedName, GetText(upload.Get(), &_UploadFile::get_TargetFileName));
      EXPECT_EQ(content, ReadFileBytes(directory.Path() + expectedName)) << "stored under that name, byte for byte";
      EXPECT_EQ(decoding ? text.value : OneCharPerByte(valueBytes),
                FieldOf(upload.Get(), decoding ? text.asked : OneCharPerByte(fieldName)));
      EXPECT_EQ(response.codePage ? 2 : 0, page.CodePageCalls()) << "one read for each call";
    }
  }
}

// UploadFile(True, content) gives one character per byte under every page, so that GetUploadFile
// writes the same bytes back.
TEST_F(PageCodePageTest, ContentReturnedAsAStringIsOneCharacterPerByteUnderAUtf8Page) {
  const std::string content = Encoded(L"Zo\u00eb \u65e5\u672c", CP_UTF8) + "\xff\x80";
  PageSettings settings;
  settings.body = MultipartBody().File("f", Encoded(L"\u65e5\u672c.txt", CP_UTF8), AsBytes(content)).Finish();
  settings.codePage = 65001;
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  comframe::Variant returned;
  ASSERT_EQ(L"", CallUpload(upload.Get(), true, returned.Get()));
  EXPECT_EQ(OneCharPerByte(content), TextOf(*returned.Get()));
}

// The extension lists judge the decoded extension; the fragments echo the decoded name, escaped.
TEST_F(PageCodePageTest, ListsAndFragmentsSeeTheDecodedName) {
  struct Case {
    const char* label;
    std::wstring name;
    std::vector<std::wstring> acceptable;    // matched exactly
    std::vector<std::wstring> unacceptable;  // matched in any letter case
    LONG maxFileSize;
    std::wstring expectedPiece;  // found in the fragment; empty for success
  };
  const Case cases[] = {
      {"accepted by its decoded extension", L"na\u00efve.caf\u00e9", {L"caf\u00e9"}, {}, 0, L""},
      {"refused by its decoded extension", L"na\u00efve.caf\u00e9", {}, {L"CAF\u00c9"}, 0,
       L"caf\u00e9 file extension caf\u00e9"},
      {"too large, named in the fragment", L"\u65e5\u672c.txt", {}, {}, 1, L"File length of \u65e5\u672c.txt["},
      {"no plain name, escaped in the fragment", L"\u65e5\u672c<b>.txt", {}, {}, 0, L"\u65e5\u672c&lt;b&gt;.txt"},
      // A single-byte page's browser writes what it cannot encode as a reference, refused as ever.
      {"a character reference", L"&#26085;.txt", {}, {}, 0, L"&amp;#26085;.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDirectory directory;
    PageSettings settings;
    settings.body = MultipartBody().File("f", Encoded(c.name, CP_UTF8), AsBytes("12345")).Finish();
    settings.serverVariables = {{L"PATH_TRANSLATED", directory.Path() + L"receive.asp"}};
    settings.codePage = GetACP() == CP_UTF8 ? 1252 : 65001;
    if (GetACP() == CP_UTF8) settings.body = MultipartBody().File("f", Encoded(c.name, 1252), AsBytes("12345")).Finish();
    if (!Writable(c.name, static_cast<UINT>(*settings.codePage))) continue;
    Page page(settings);
    ComPtr<_UploadFile> upload = page.StartUpload();
    if (!c.acceptable.empty()) {
      ASSERT_EQ(S_OK, SetList(upload.Get(), true, c.acceptable));
    }
    if (!c.unacceptable.empty()) {
      ASSERT_EQ(S_OK, SetList(upload.Get(), false, c.unacceptable));
    }
    LONG size = c.maxFileSize;
    upload->put_MaxFileSize(&size);
    const std::wstring answer = CallUpload(upload.Get());
    if (c.expectedPiece.empty()) {
      EXPECT_EQ(L"", answer);
      EXPECT_EQ(Bytes({'1', '2', '3', '4', '5'}), ReadFileBytes(directory.Path() + c.name));
    } else {
      EXPECT_NE(std::wstring::npos, answer.find(c.expectedPiece)) << "fragment: " << testing::PrintToString(answer);
      EXPECT_TRUE(FilesIn(directory.Path()).empty());
    }
  }
}

// Bytes that are not valid in the page's code page (UTF-8, or 932 where UTF-8 is the system's own)
// keep one character per byte, and such a name is not refused for it.
TEST_F(PageCodePageTest, InvalidSequencesKeepOneCharacterPerByte) {
  const bool utf8System = GetACP() == CP_UTF8;
  // A lead byte without its trail byte, for each code page.
  const std::string name = utf8System ? "bad\x81(.txt" : "bad\xff\xc3(.txt";
  const std::string value = utf8System ? "x\x81" : "x\xe6\x97\xff";
  TempDirectory directory;
  PageSettings settings;
  settings.body = MultipartBody().Field("v", value).File("f", name, AsBytes("abc")).Finish();
  settings.serverVariables = {{L"PATH_TRANSLATED", directory.Path() + L"receive.asp"}};
  settings.codePage = utf8System ? 932 : 65001;
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  ASSERT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(OneCharPerByte(name), GetText(upload.Get(), &_UploadFile::get_TargetFileName));
  EXPECT_EQ(Bytes({'a', 'b', 'c'}), ReadFileBytes(directory.Path() + OneCharPerByte(name)));
  EXPECT_EQ(OneCharPerByte(value), FieldOf(upload.Get(), L"v"));
}

// A page may set Response.CodePage after it made the object: each call reads it anew.
TEST_F(PageCodePageTest, EachCallReadsTheCodePageAnew) {
  const LONG other = GetACP() == CP_UTF8 ? 932 : CP_UTF8;
  const std::string value = Encoded(L"\u65e5\u672c x", other);
  PageSettings settings;
  settings.body = MultipartBody().Field("season", value).Finish();
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  EXPECT_EQ(OneCharPerByte(value), FieldOf(upload.Get(), L"season"));
  page.SetCodePage(other);
  EXPECT_EQ(L"\u65e5\u672c x", FieldOf(upload.Get(), L"season"));
  EXPECT_EQ(L"", FieldOf(upload.Get(), L"\u65e5")) << "a name that is in no part";
  page.SetCodePage(std::nullopt);
  EXPECT_EQ(OneCharPerByte(value), FieldOf(upload.Get(), L"season"));
  EXPECT_EQ(2, page.CodePageCalls());
}

}  // namespace
