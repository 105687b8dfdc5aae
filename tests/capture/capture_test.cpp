// The body capture through the substitute host: the size limit, the first-line scan, the request
// text, and what a capture leaves for later calls.
#include "page.h"

namespace {

using namespace testing_support;

// Compared character for character, so the repeated COLOR attribute, the double spaces and the
// CENTER that is opened twice but closed once all belong to the expected text.
const std::wstring kSizeLimitFragment =
    L"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" COLOR=\"red\" SIZE=3> "
    L"<B>Message is greater than 500K and cannot be processed.<br>Zip the file first or use another file "
    L"transmission utility</B></FONT><hr width=75%></CENTER><BR>";
const std::wstring kSubscript = L"9:Subscript out of range";

class CaptureTest : public ComTest {};

// A multipart body of exactly `size` bytes: one field padded to fit.
Bytes BodyOfSize(std::size_t size) {
  // The body with an empty field measures the fixed cost of delimiters and headers, and the
  // padding fills the rest. `size` must be at least that cost, since the unsigned subtraction
  // would wrap below it.
  Bytes empty = MultipartBody().Field("pad", "").Finish();
  return MultipartBody().Field("pad", std::string(size - empty.size(), 'x')).Finish();
}

std::wstring FieldValue(_UploadFile* upload, const wchar_t* name, HRESULT* hr = nullptr) {
  comframe::Variant field = OwnedText(name), value;
  HRESULT result = upload->RequestField(field.Get(), value.Get());
  if (hr) *hr = result;
  return V_VT(value.Get()) == VT_BSTR ? Text(V_BSTR(value.Get())) : L"<none>";
}

TEST_F(CaptureTest, AcceptsBodiesUpTo512000BytesAndRefusesLargerOnesUnread) {
  // Guards the expected text itself against a slip in editing before anything is compared with it.
  ASSERT_EQ(263u, kSizeLimitFragment.size());
  struct Case {
    std::size_t size;
    std::wstring result;
    // How many times BinaryRead must have been called: 0 shows that the refusal came before the
    // body was fetched. The limit is 500 * 1024 = 512000 bytes, so the first two cases lie on it
    // and one byte over it.
    long reads;
  } cases[] = {{512000, L"", 1}, {512001, kSizeLimitFragment, 0}, {1000000, kSizeLimitFragment, 0}};
  for (const Case& c : cases) {
    Page page(BodyOfSize(c.size));
    ComPtr<_UploadFile> upload = page.StartUpload();
    EXPECT_EQ(c.result, CallInitialise(upload.Get())) << c.size;
    EXPECT_EQ(1, page.TotalBytesCalls()) << c.size;
    EXPECT_EQ(c.reads, page.BinaryReadCalls()) << c.size;
  }
  // The refusal goes by what TotalBytes reports, before anything is read.
  PageSettings settings;
  // The real body is tiny, so only the reported total of 512001 can cause the refusal.
  settings.body = MultipartBody().Field("a", "b").Finish();
  settings.overrideTotalBytes = true;
  settings.totalBytes = 512001;
  Page page(settings);
  EXPECT_EQ(kSizeLimitFragment, CallInitialise(page.StartUpload().Get()));
  EXPECT_EQ(0, page.BinaryReadCalls());
}

TEST_F(CaptureTest, FirstLineIsScannedFromTheSecondByte) {
  // The scan looks for CR LF from position 1 on. In "X\r\n" it finds the pair at 1; in "\r\n\r\n"
  // it skips the CR at 0 and finds the pair at 2; in "\r\nabc" the only pair begins at 0, so none
  // is found. A CR without its LF, as in "AB\r", ends no line.
  struct Case {
    std::string body;
    std::wstring result;
  } cases[] = {
      {"X\r\n", L""},             // the first line is CR LF
      {"\r\n\r\n", L""},          // LF CR LF
      {"\r\nabc", kSubscript},    // the byte at position 0 is never looked at
      {"", kSubscript},           // an empty body: the read returns an empty array
      {"A", kSubscript},
      {"AB\r", kSubscript},
      {"-boundary no line end", kSubscript},
  };
  for (const Case& c : cases) {
    Page page(BytesOf(c.body));
    EXPECT_EQ(c.result, CallInitialise(page.StartUpload().Get())) << "body [" << c.body << "]";
  }
}

TEST_F(CaptureTest, RequestTextKeepsEveryByteAsOneCharacter) {
  // The length is given because the zero byte would otherwise end the string after "a".
  std::string value("a\0b\x7f\xff", 5);
  Page page(MultipartBody().Field("v", value).Finish());
  ComPtr<_UploadFile> upload = page.StartUpload();
  // Initialise is not called here: the field lookup captures the body by itself.
  std::wstring read = FieldValue(upload.Get(), L"v");
  ASSERT_EQ(5u, read.size());
  EXPECT_EQ(L'a', read[0]);
  EXPECT_EQ(L'\0', read[1]) << "a zero byte stays one zero character";
  EXPECT_EQ(L'b', read[2]);
  EXPECT_EQ(L'\x7f', read[3]);
  EXPECT_EQ(L'\xff', read[4]) << "under 1252 the byte 255 is y with diaeresis";
}

TEST_F(CaptureTest, SecondInitialiseReadsAgainButKeepsTheFirstLine) {
  // The two bodies have different boundaries, so the content returned below shows which body's
  // first line serves as the delimiter.
  MultipartBody first("AAAA");
  first.File("f", "a.txt", BytesOf("first"));
  MultipartBody second("BBBB");
  second.File("f", "b.txt", BytesOf("second"));
  Page page(first.Finish());
  ComPtr<_UploadFile> upload = page.StartUpload();
  ASSERT_EQ(L"", CallInitialise(upload.Get()));
  page.SetBody(second.Finish());
  ASSERT_EQ(L"", CallInitialise(upload.Get()));
  // Each explicit Initialise reads the body, unlike field lookups, which reuse a capture that has
  // a total.
  EXPECT_EQ(2, page.BinaryReadCalls());

  // The delimiter still comes from the first body, so in the second no delimiter ends the
  // content: it runs to the end of the request text.
  comframe::Variant content;
  EXPECT_EQ(L"", CallUpload(upload.Get(), true, content.Get()));
  EXPECT_EQ(L"second\r\n--BBBB--\r\n", TextOf(*content.Get()));
}

TEST_F(CaptureTest, RefusedBodyStaysTheCaptureOfRecord) {
  PageSettings settings;
  settings.body = MultipartBody().Field("name", "value").Finish();
  settings.overrideTotalBytes = true;
  // Over the limit of 512000, so the capture that the first lookup starts is refused, although the
  // body does hold the field.
  settings.totalBytes = 600000;
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  HRESULT hr = S_OK;
  FieldValue(upload.Get(), L"name", &hr);
  // The low word 0x7531 is 30001, the same number that begins the error's description.
  EXPECT_EQ(static_cast<HRESULT>(0x800A7531), hr);
  ThreadError error = TakeThreadError();
  EXPECT_EQ(L"QPUploadFile", error.source);
  EXPECT_EQ(L"30001:" + kSizeLimitFragment, error.description);

  // Later lookups find no field and do not capture again.
  EXPECT_EQ(L"", FieldValue(upload.Get(), L"name", &hr));
  // The refusal is reported once. From then on the field merely counts as absent, which is an
  // empty string and S_OK.
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(1, page.TotalBytesCalls());
  EXPECT_EQ(0, page.BinaryReadCalls());
}

TEST_F(CaptureTest, ScanFailureWithABodyKeepsTheCountAndTheEmptyText) {
  // The only CR LF begins at position 0, which the scan skips, so the capture fails after a body
  // with a total above zero was found. That total is what keeps the second lookup from capturing
  // again.
  Page page(BytesOf("\r\nname=value"));
  ComPtr<_UploadFile> upload = page.StartUpload();
  HRESULT hr = S_OK;
  FieldValue(upload.Get(), L"name", &hr);
  EXPECT_EQ(static_cast<HRESULT>(0x800A7531), hr);
  EXPECT_EQ(L"30001:" + kSubscript, TakeThreadError().description);
  EXPECT_EQ(L"", FieldValue(upload.Get(), L"name", &hr));
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(1, page.TotalBytesCalls());
}

TEST_F(CaptureTest, EmptyBodyCapturesAgainOnEveryCall) {
  Page page(Bytes{});
  ComPtr<_UploadFile> upload = page.StartUpload();
  // With a total of zero no capture is on record, so every lookup starts a new one and fails anew.
  // The loop's counter is therefore also the expected number of TotalBytes calls.
  for (long call = 1; call <= 3; ++call) {
    HRESULT hr = S_OK;
    FieldValue(upload.Get(), L"name", &hr);
    EXPECT_EQ(static_cast<HRESULT>(0x800A7531), hr);
    EXPECT_EQ(L"30001:" + kSubscript, TakeThreadError().description);
    EXPECT_EQ(call, page.TotalBytesCalls());
  }
}

TEST_F(CaptureTest, FieldLookupThroughTheVirtualTable) {
  // Holds a value of two lines, a name that occurs twice and a file part, so that one body serves
  // all the lookups below.
  Bytes body = MultipartBody()
                   .Field("comment", "First line\r\nsecond line")
                   .Field("Name", "Value In Case")
                   .Field("3", "three")
                   .Field("Name", "second part")
                   .File("upload", "a.txt", BytesOf("x"))
                   .Finish();
  Page page(body);
  ComPtr<_UploadFile> upload = page.StartUpload();
  // A value ends at its first CR LF, letter case in names does not matter, and the first of two
  // parts with the same name wins. A file part and a missing name both give an empty string.
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
  } cases[] = {{L"comment", L"First line"},  {L"NAME", L"Value In Case"}, {L"name", L"Value In Case"},
               {L"3", L"three"},             {L"upload", L""},            {L"missing", L""}};
  for (const Case& c : cases) EXPECT_EQ(c.value, FieldValue(upload.Get(), c.name)) << c.name;

  // A numeric key of 3 gives the same value as the text "3".
  comframe::Variant number(3L), value;
  ASSERT_EQ(S_OK, upload->RequestField(number.Get(), value.Get()));
  EXPECT_EQ(L"three", TextOf(*value.Get()));
  EXPECT_EQ(1, page.BinaryReadCalls()) << "the body is read once";
}

// What the host reports as a failure becomes the capture's "number:description", with the number
// that its HRESULT stands for and the description of the host's error object.
TEST_F(CaptureTest, HostFailuresBecomeTheCapturesErrorText) {
  struct Case {
    const char* what;
    // Points to the setting that makes one host call fail, so that a single loop covers both
    // TotalBytes and BinaryRead.
    HRESULT PageSettings::*failure;
    // An HRESULT of the form 0x800Axxxx is reported by its low word: 0x0035 gives 53 and 0x0039
    // gives 57. Others appear as the whole signed value, so E_FAIL (0x80004005) gives -2147467259.
    HRESULT hr;
    std::wstring result;
    // A BinaryRead that fails is still counted as a call, hence 1 in the last case.
    long reads;
  } cases[] = {
      {"TotalBytes, any HRESULT", &PageSettings::totalBytesFailure, E_FAIL, L"-2147467259:TotalBytes failed on purpose", 0},
      {"TotalBytes, an automation error", &PageSettings::totalBytesFailure, static_cast<HRESULT>(0x800A0035),
       L"53:TotalBytes failed on purpose", 0},
      {"BinaryRead", &PageSettings::binaryReadFailure, static_cast<HRESULT>(0x800A0039),
       L"57:BinaryRead failed on purpose", 1},
  };
  for (const Case& c : cases) {
    PageSettings settings;
    settings.body = MultipartBody().Field("a", "b").Finish();
    settings.*c.failure = c.hr;
    Page page(settings);
    ComPtr<_UploadFile> upload = page.StartUpload();
    EXPECT_EQ(c.result, CallInitialise(upload.Get())) << c.what;
    EXPECT_EQ(c.reads, page.BinaryReadCalls()) << c.what;
  }
  // A failed read still stored the total: the next lookup does not capture again.
  PageSettings settings;
  settings.body = MultipartBody().Field("a", "b").Finish();
  settings.binaryReadFailure = E_FAIL;
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  EXPECT_EQ(L"-2147467259:BinaryRead failed on purpose", CallInitialise(upload.Get()));
  // The body does have a field "a", but none of its text was captured, so the lookup finds nothing
  // and reports no error.
  EXPECT_EQ(L"", FieldValue(upload.Get(), L"a"));
  EXPECT_EQ(1, page.TotalBytesCalls());
}

TEST_F(CaptureTest, ABinaryReadAnswerOfTwoDimensionsIsATypeMismatch) {
  PageSettings settings;
  settings.body = MultipartBody().Field("a", "b").Finish();
  // The read itself succeeds here; it is the shape of the returned array that the capture must
  // refuse, with automation's error 13.
  settings.twoDimensionalRead = true;
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  EXPECT_EQ(L"13:Type mismatch", CallInitialise(upload.Get()));
}

TEST_F(CaptureTest, TheCountThatBinaryReadLeavesIsTheCountOfRecord) {
  MultipartBody body;
  body.File("f", "a.txt", BytesOf("0123456789abcdefghij"));
  Bytes bytes = body.Finish();
  std::string text(bytes.begin(), bytes.end());
  // The offset is searched for rather than written as a number, so the test does not depend on the
  // length of the boundary and the part's headers.
  std::size_t contentAt = text.find("0123");
  PageSettings settings;
  settings.body = bytes;
  // Everything before the content plus five bytes is read, which leaves "01234" of the twenty
  // characters.
  settings.shortReadLimit = static_cast<LONG>(contentAt + 5);  // the read stops five bytes into the content
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  comframe::Variant content;
  EXPECT_EQ(L"", CallUpload(upload.Get(), true, content.Get()));
  // No delimiter follows, so the content runs to the end of what was read.
  EXPECT_EQ(L"01234", TextOf(*content.Get()));
}

TEST_F(CaptureTest, DefaultDirectoryFailureIsAnsweredWithTheErrorFragment) {
  PageSettings settings;
  settings.body = MultipartBody().File("f", "a.txt", BytesOf("x")).Finish();
  // The upload is given no folder, so it asks the host's server variables for one. The failure
  // comes back as HTML in the result, with the host's description but without the number 0x46
  // (70).
  settings.serverVariablesFailure = static_cast<HRESULT>(0x800A0046);
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  EXPECT_EQ(L"<BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>"
            L"An error has occured in QPUploadFile.dll: <B>ServerVariables failed on purpose</B></FONT>"
            L"<hr width=75%></CENTER><BR>",
            CallUpload(upload.Get()));
  EXPECT_EQ(L"a.txt", GetText(upload.Get(), &_UploadFile::get_TargetFileName)) << "stored before the failure";
  // The file name is set before the folder is looked up and the path only after it, so a failure
  // in between leaves the path empty.
  EXPECT_EQ(L"", GetText(upload.Get(), &_UploadFile::get_TargetPath));
}

}  // namespace
