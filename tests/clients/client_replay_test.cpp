// Real clients' bodies, captured once from each (capture.py), replayed on a UTF-8 page through
// QPUploadForm.Form (every field's value and the file's names, type and bytes, exactly) and through
// UploadFile and RequestField (the stored name and bytes, or the refusal, and each field's first line).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QPUploadForm.h"
#include "asp_objects.h"
#include "client_captures.h"
#include "comframe/ownership.h"
#include "page.h"
#include "upload_support.h"

namespace {

using namespace testing_support;
using comframe::Bstr;
using comframe::Variant;

// The first call only measures and the second converts. With the size passed explicitly no
// terminator is counted and zero bytes are kept. Empty input measures 0 and gives an empty string,
// which the rows without a name or field rely on.
std::wstring Wide(const std::string& utf8) {
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

const std::string kTitle = "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac";
const std::string kFileName = kTitle + ".txt";
// The nine bytes include a zero, which is why the length is given, and also a byte that is not
// valid UTF-8, a quote and two CR LF pairs. Content that is decoded as text or cut at a line end
// would not compare equal.
const std::string kContent("A\r\n\0\xff\"\r\nB", 9);
const std::string kNoteLf = "line 1\nline 2", kNoteCrLf = "line 1\r\nline 2";

struct Field {
  std::string name, value;
};

// What each client's body gives, in UTF-8.
struct Expected {
  // The key that ties a row to its capture: RowFor looks it up, and
  // EveryCaptureHasItsExpectedValues checks that both sides have the same names.
  const char* capture;
  // In the order of the body, since the test compares them with the form's keys by position.
  std::vector<Field> fields;
  // `clientName` is the name as the client sent it and `fileName` is what the library makes of it:
  // the part after the last backslash, or empty when no usable name remains.
  std::string fileField, clientName, fileName, contentType;
};

const std::vector<Field> kFieldsLf = {{"title", kTitle}, {"note", kNoteLf}};
const std::vector<Field> kFieldsCrLf = {{"title", kTitle}, {"note", kNoteCrLf}};  // FormData makes LF CR LF

const Expected kExpected[] = {
    {"curl", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    {"python-requests", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    {"python-urllib3", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    {"go-mime-multipart", kFieldsLf, "upload", kFileName, kFileName, "application/octet-stream"},
    {"node-fetch", kFieldsCrLf, "upload", kFileName, kFileName, "text/plain"},
    {"node-form-data", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    {"node-axios", kFieldsCrLf, "upload", kFileName, kFileName, "text/plain"},
    // Strict mode writes header values in ASCII: what is not ASCII comes as '?', no file name.
    {"java-httpmime-strict", kFieldsLf, "upload", "Zo? ??.txt", "", "text/plain"},
    {"java-httpmime-browser-compatible", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    {"java-httpmime-rfc6532", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    // filename is a MIME encoded word; filename* gives the name.
    {"mono-httpclient", kFieldsLf, "upload", kFileName, kFileName, "text/plain"},
    {"mono-webclient", {}, "file", kFileName, kFileName, "application/octet-stream"},
    // The quote unescaped; the backslash divides folders, as in a browser's path.
    {"mono-webclient-quote", {}, "file", "q\"uote;semi\\back.txt", "back.txt", "application/octet-stream"},
};

// The capture's Content-Type and body.
struct Request {
  std::wstring contentType;
  Bytes body;
};

// Splits a capture at its first blank line. The checks are EXPECT because gtest's ASSERT can only
// be used in a function that returns void, so a malformed capture is reported but does not stop
// here.
Request RequestOf(const std::string& capture) {
  const std::string prefix = "Content-Type: ";
  const std::size_t headEnd = capture.find("\r\n\r\n");
  EXPECT_EQ(0u, capture.compare(0, prefix.size(), prefix));
  EXPECT_NE(std::string::npos, headEnd);
  const std::string type = capture.substr(prefix.size(), headEnd - prefix.size());
  // The 4 skips the CR LF CR LF itself. The type is widened char by char, which is enough for an
  // ASCII header.
  return {std::wstring(type.begin(), type.end()), BytesOf(capture.substr(headEnd + 4))};
}

// Takes the getter as a member pointer, so that one helper serves all the text properties of a
// file.
std::wstring Got(IUploadedFile* file, HRESULT (STDMETHODCALLTYPE IUploadedFile::*get)(BSTR*)) {
  Bstr text;
  EXPECT_EQ(S_OK, (file->*get)(text.Put()));
  return Text(text.Get());
}

// Calls a form member that answers with an object in a VARIANT and asks that object for
// `Interface`. The result is null when the answer is no object or lacks the interface, so callers
// check it before use.
template <class Interface>
ComPtr<Interface> Called(IUploadForm* form, HRESULT (STDMETHODCALLTYPE IUploadForm::*member)(VARIANT, VARIANT*),
                         const VARIANT& key) {
  Variant result;
  EXPECT_EQ(S_OK, (form->*member)(key, result.Put()));
  ComPtr<Interface> wanted;
  if (V_VT(result.Get()) == VT_DISPATCH && V_DISPATCH(result.Get()))
    V_DISPATCH(result.Get())->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(wanted.GetAddressOf()));
  return wanted;
}

// The row of a table of expectations for a capture; null when it has none.
template <class Row, std::size_t size>
const Row* RowFor(const Row (&table)[size], const char* capture) {
  // Both names are C strings, so one is made a std::string; a plain == would compare addresses
  // instead of text.
  const Row* row = std::find_if(table, table + size, [&](const Row& r) { return std::string(r.capture) == capture; });
  return row == table + size ? nullptr : row;
}

// Sorted, so that the order of a table's rows does not matter when its names are compared with the
// captures.
template <class Row, std::size_t size>
std::vector<std::string> CapturesOf(const Row (&table)[size]) {
  std::vector<std::string> names;
  for (const Row& row : table) names.push_back(row.capture);
  std::sort(names.begin(), names.end());
  return names;
}

class ClientReplay : public ComTest {};

TEST_F(ClientReplay, TheFormLibraryReadsEveryClient) {
  for (const ClientCapture& capture : ClientCaptures()) {
    // Names the client in each failure of this round. An ASSERT that fails ends the whole test, so
    // the captures after it are not replayed.
    SCOPED_TRACE(capture.name);
    const Expected* want = RowFor(kExpected, capture.name);
    ASSERT_TRUE(want);
    const Request request = RequestOf(capture.bytes);
    host::HostSettings settings;
    settings.body = request.body;
    settings.consumeBody = true;
    settings.codePage = 65001;  // a UTF-8 page
    // The form gets the captured Content-Type, which carries the boundary. The replay through
    // UploadFile passes none.
    settings.serverVariables[L"CONTENT_TYPE"] = request.contentType;
    host::HostContext page = host::MakeContext(std::move(settings));
    ComPtr<IUploadForm> form;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Form, nullptr, CLSCTX_INPROC_SERVER, IID_IUploadForm,
                                     reinterpret_cast<void**>(form.GetAddressOf())));
    // The page's context must be handed over before Read, which takes the body from it.
    ASSERT_EQ(S_OK, form->OnStartPage(page.context.Get()));
    ASSERT_EQ(S_OK, form->Read());

    // Without a key the member answers with the whole collection; with one, as for Files below,
    // with a single item.
    ComPtr<IFormFields> fields = Called<IFormFields>(form.Get(), &IUploadForm::Fields, MissingVariant());
    ASSERT_TRUE(fields);
    LONG count = -1;
    ASSERT_EQ(S_OK, fields->get_Count(&count));
    ASSERT_EQ(static_cast<LONG>(want->fields.size()), count);
    for (LONG index = 1; index <= count; ++index) {
      // The form's keys count from 1 and the vector from 0.
      const Field& field = want->fields[index - 1];
      Bstr key;
      ASSERT_EQ(S_OK, fields->Key(index, key.Put()));
      EXPECT_EQ(Wide(field.name), Text(key.Get()));
      Variant name = OwnedText(Wide(field.name));
      Variant value;
      // Looks the value up by name, whereas Key went by position, so both ways into the form are
      // checked.
      ASSERT_EQ(S_OK, form->Item(*name.Get(), value.Put()));
      EXPECT_EQ(Wide(field.value), TextOf(*value.Get())) << field.name;
    }

    ComPtr<IFormFiles> files = Called<IFormFiles>(form.Get(), &IUploadForm::Files, MissingVariant());
    ASSERT_TRUE(files);
    ASSERT_EQ(S_OK, files->get_Count(&count));
    ASSERT_EQ(1, count);
    Variant first(1L);
    ComPtr<IUploadedFile> file = Called<IUploadedFile>(form.Get(), &IUploadForm::Files, *first.Get());
    ASSERT_TRUE(file);
    EXPECT_EQ(Wide(want->fileField), Got(file.Get(), &IUploadedFile::get_Name));
    EXPECT_EQ(Wide(want->clientName), Got(file.Get(), &IUploadedFile::get_ClientName));
    EXPECT_EQ(Wide(want->fileName), Got(file.Get(), &IUploadedFile::get_FileName));
    EXPECT_EQ(Wide(want->contentType), Got(file.Get(), &IUploadedFile::get_ContentType));
    TempDirectory folder;
    // Saved under a fixed name, because the client's own may be empty, as in the strict Java row.
    Variant path = OwnedText(folder.Path() + L"content.bin");
    Bstr saved;
    ASSERT_EQ(S_OK, file->SaveAs(*path.Get(), MissingVariant(), saved.Put()));
    EXPECT_EQ(BytesOf(kContent), ReadFileBytes(folder.Path() + L"content.bin"));
  }
}

// What UploadFile makes of each client's body on a UTF-8 page: the name it stores the first file
// under, or the client's name that it refuses as no plain file name, and the first line of each
// field.
struct ExpectedUpload {
  const char* capture;
  // Exactly one of the two names is filled in each row, and the test chooses the expected outcome
  // by `refusedName`. The strict Java name is refused because Windows allows no '?' in a file
  // name. Empty `title` and `note` stand for clients that send no fields.
  std::string storedName, refusedName, title, note;
};

const std::string kNoteFirstLine = "line 1";

const ExpectedUpload kExpectedUploads[] = {
    {"curl", kFileName, "", kTitle, kNoteLf},
    {"python-requests", kFileName, "", kTitle, kNoteLf},
    {"python-urllib3", kFileName, "", kTitle, kNoteLf},
    {"go-mime-multipart", kFileName, "", kTitle, kNoteLf},
    {"node-fetch", kFileName, "", kTitle, kNoteFirstLine},
    {"node-form-data", kFileName, "", kTitle, kNoteLf},
    {"node-axios", kFileName, "", kTitle, kNoteFirstLine},
    {"java-httpmime-strict", "", "Zo? ??.txt", kTitle, kNoteLf},
    {"java-httpmime-browser-compatible", kFileName, "", kTitle, kNoteLf},
    {"java-httpmime-rfc6532", kFileName, "", kTitle, kNoteLf},
    {"mono-httpclient", kFileName, "", kTitle, kNoteLf},
    {"mono-webclient", kFileName, "", "", ""},
    // The quote that ends the line closes the name, which starts after its last backslash.
    {"mono-webclient-quote", "back.txt", "", "", ""},
};

// A field that the body lacks also succeeds and gives empty text, so this helper serves the
// clients without fields too.
std::wstring RequestFieldOf(_UploadFile* upload, const wchar_t* name) {
  Variant field = OwnedText(name), value;
  EXPECT_EQ(S_OK, upload->RequestField(field.Get(), value.Get()));
  return TextOf(*value.Get());
}

TEST_F(ClientReplay, UploadFileReadsEveryClient) {
  for (const ClientCapture& capture : ClientCaptures()) {
    SCOPED_TRACE(capture.name);
    const ExpectedUpload* want = RowFor(kExpectedUploads, capture.name);
    ASSERT_TRUE(want);
    TempDirectory folder;
    PageSettings settings;
    settings.body = RequestOf(capture.bytes).body;
    // The upload stores into the folder of this path. The page file itself is never created, so
    // the folder stays empty when a name is refused.
    settings.serverVariables = {{L"PATH_TRANSLATED", folder.Path() + L"receive.asp"}};
    settings.codePage = 65001;
    Page page(std::move(settings));
    ComPtr<_UploadFile> upload = page.StartUpload();
    const std::wstring result = CallUpload(upload.Get());
    if (!want->refusedName.empty()) {
      // The quotes and the apostrophe of the message arrive as HTML entities. The name is inserted
      // as it stands, since the one refused name has no character that needs escaping.
      EXPECT_EQ(upload_tests::ErrorFragment(L"The uploaded file&#39;s name &quot;" + Wide(want->refusedName) +
                                            L"&quot; is not a plain file name and cannot be stored under it"),
                result);
      EXPECT_TRUE(FilesIn(folder.Path()).empty());
    } else {
      EXPECT_EQ(L"", result);
      EXPECT_EQ(Wide(want->storedName), GetText(upload.Get(), &_UploadFile::get_TargetFileName));
      EXPECT_EQ(BytesOf(kContent), ReadFileBytes(folder.Path() + Wide(want->storedName)));
    }
    // Read after the upload and in both branches: a refused file name does not keep the fields
    // from being found.
    EXPECT_EQ(Wide(want->title), RequestFieldOf(upload.Get(), L"title"));
    EXPECT_EQ(Wide(want->note), RequestFieldOf(upload.Get(), L"note"));
  }
}

// The replay tests go through the captures only, so they would miss a row whose capture is gone
// and would pass with no captures at all. Comparing the sorted names finds both, and duplicates as
// well.
TEST_F(ClientReplay, EveryCaptureHasItsExpectedValues) {
  std::vector<std::string> captured;
  for (const ClientCapture& capture : ClientCaptures()) captured.push_back(capture.name);
  std::sort(captured.begin(), captured.end());
  EXPECT_EQ(CapturesOf(kExpected), captured);
  EXPECT_EQ(CapturesOf(kExpectedUploads), captured);
}

}  // namespace
