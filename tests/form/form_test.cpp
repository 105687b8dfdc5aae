// QPUploadForm through the COM runtime: a form read in chunks from the substitute host, called
// through the virtual table and through IDispatch; its errors, what it leaves on disk, and saves
// that never replace another file.
#include "form_support.h"

namespace {

using namespace form_tests;

class FormTest : public ComTest {};

// A form as Chromium sends it: non-ASCII fields and names in UTF-8, three files, one of them
// larger than many chunks, and a file input left empty.
Bytes ChromiumForm(const Bytes& large) {
  // The content of notes.txt is a near miss of a delimiter: CR LF, two hyphens and the boundary
  // without its last character, then an x. sizeof kBoundary - 2 drops both the NUL and that
  // character. A parser that matched only a prefix would end the file there.
  return MultipartBody(kBoundary)
      .Field("title", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\r\nsecond line")
      .Field("tag", "red")
      .Field("tag", "green")
      .File("photos", "\xc3\xa9t\xc3\xa9.jpg", large, "image/jpeg")
      .File("photos", "notes.txt", BytesOf("a\r\n--" + std::string(kBoundary).substr(0, sizeof kBoundary - 2) + "x"), "text/plain")
      .File("photos", "C:\\Users\\me\\\xe6\x97\xa5.bin", Pattern(3, 9), "application/octet-stream")
      .File("empty", "", {}, "application/octet-stream")
      .Finish();
}

TEST_F(FormTest, ReadsFieldsAndFilesWhateverTheHostHandsOutPerRead) {
  const Bytes large = Pattern(300000, 5);
  const Bytes body = ChromiumForm(large);
  // No limit, one byte per read, and 4097, which is one more than a power of two, so that read
  // ends fall at uneven places within delimiters, headers and content.
  for (std::optional<LONG> shortReads : {std::optional<LONG>(), std::optional<LONG>(1), std::optional<LONG>(4097)}) {
    SCOPED_TRACE(shortReads ? "reads of at most " + std::to_string(*shortReads) + " bytes" : "whole chunks");
    // One byte per read would take over 300000 reads for the large body, so this pass uses a small
    // form of its own and skips the checks below.
    if (shortReads == 1) {
      Host small(MultipartBody(kBoundary).Field("a", "b").File("f", "x.txt", BytesOf("xyz")).Finish(), 1);
      ComPtr<IUploadForm> form = small.Start();
      ASSERT_EQ(S_OK, form->Read());
      EXPECT_EQ(L"b", FieldText(form.Get(), L"a"));
      continue;
    }
    // Each pass needs a new host and a new form: the host consumes its body as it is read, and a
    // form accepts Read only once.
    Host host(body, shortReads);
    ComPtr<IUploadForm> form = host.Start();
    // 65001 is UTF-8, the encoding of the non-ASCII names and values in this body. It is put
    // before Read, which parses them.
    ASSERT_EQ(S_OK, form->put_CodePage(65001));
    ASSERT_EQ(S_OK, form->Read());
    // Chunks of 64 KB: the body is never asked for whole.
    if (!shortReads) {
      // Rounds up: the large file and its headers come to a little over 300000 bytes, which is
      // four full chunks and a rest, so 5 reads. One more read after the end would fail this too.
      EXPECT_EQ(static_cast<long>((body.size() + 65535) / 65536), host.page.state->calls.binaryRead);
    }
    EXPECT_EQ(Wide("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\r\nsecond line"), FieldText(form.Get(), L"title"));
    // The name is found whatever its case, and the two fields called tag come back as one text in
    // the order sent.
    EXPECT_EQ(L"red, green", FieldText(form.Get(), L"TAG"));

    ComPtr<IFormFiles> files;
    {
      Variant collection;
      // With the key left out, Files gives the collection; with a key, as in FileAt, it gives one
      // file. The inner block releases the VARIANT's reference early, and files keeps its own.
      ASSERT_EQ(S_OK, form->Files(MissingVariant(), collection.Put()));
      files = As<IFormFiles>(*collection.Get());
    }
    LONG count = 0;
    ASSERT_EQ(S_OK, files->get_Count(&count));
    // The body has four file parts, but the input left empty, with filename "", is not counted.
    ASSERT_EQ(3, count);

    struct Expected {
      std::wstring fileName, clientName, contentType, extension;
      Bytes content;
    } expected[] = {
        {Wide("\xc3\xa9t\xc3\xa9.jpg"), Wide("\xc3\xa9t\xc3\xa9.jpg"), L"image/jpeg", L"jpg", large},
        {L"notes.txt", L"notes.txt", L"text/plain", L"txt", BytesOf("a\r\n--" + std::string(kBoundary).substr(0, sizeof kBoundary - 2) + "x")},
        {Wide("\xe6\x97\xa5.bin"), Wide("C:\\Users\\me\\\xe6\x97\xa5.bin"), L"application/octet-stream", L"bin", Pattern(3, 9)},
    };
    // A new folder for each pass, since a name already taken by the pass before could make SaveIn
    // use another one and fail the check of the used name.
    TempDirectory folder;
    for (LONG index = 1; index <= 3; ++index) {
      const Expected& want = expected[index - 1];
      ComPtr<IUploadedFile> file = FileAt(form.Get(), index);
      ASSERT_TRUE(file);
      EXPECT_EQ(L"photos", Got(file.Get(), &IUploadedFile::get_Name));
      EXPECT_EQ(want.fileName, Got(file.Get(), &IUploadedFile::get_FileName));
      EXPECT_EQ(want.clientName, Got(file.Get(), &IUploadedFile::get_ClientName));
      EXPECT_EQ(want.contentType, Got(file.Get(), &IUploadedFile::get_ContentType));
      EXPECT_EQ(want.extension, Got(file.Get(), &IUploadedFile::get_Extension));
      double size = 0;
      ASSERT_EQ(S_OK, file->get_Size(&size));
      EXPECT_EQ(static_cast<double>(want.content.size()), size);
      Bstr used;
      Variant where = OwnedText(folder.Path());
      // The temporary Variant lives until the end of the full expression, so the VARIANT taken
      // from it stays valid during the call.
      ASSERT_EQ(S_OK, file->SaveIn(*where.Get(), *Variant().Get(), used.Put()));
      EXPECT_EQ(want.fileName, Text(used.Get()));
      EXPECT_EQ(want.content, ReadFileBytes(folder.Path() + want.fileName));
    }
  }
}

TEST_F(FormTest, ThroughIDispatchByName) {
  Host host(MultipartBody(kBoundary).Field("title", "whole\r\nvalue").File("up", "a.txt", BytesOf("abc")).Finish());
  ComPtr<IUploadForm> form = host.Start();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, form.As(&dispatch));

  // The limit of 100 also stays in force for the Read below, which passes because a.txt has 3
  // bytes. Reading it back in lower case shows that member names are looked up without regard to
  // case.
  EXPECT_EQ(S_OK, InvokeByName(dispatch.Get(), L"MaxFileSize", DISPATCH_PROPERTYPUT, {NumberVariant(100)}));
  Variant limit;
  EXPECT_EQ(S_OK, InvokeByName(dispatch.Get(), L"maxfilesize", DISPATCH_PROPERTYGET, {}, limit.Put()));
  EXPECT_EQ(L"100", TextOf(*limit.Get()));
  EXPECT_EQ(S_OK, InvokeByName(dispatch.Get(), L"Read", DISPATCH_METHOD, {}));

  // The default member, as form("title") calls it.
  DISPPARAMS params{};
  Variant name = OwnedText(L"title");
  // params only borrows the VARIANT, so name must live until Invoke returns. DISPID_VALUE needs no
  // name lookup, and both flags are passed because a script's form("title") may be either a call
  // or a property read.
  params.rgvarg = name.Get();
  params.cArgs = 1;
  Variant value;
  EXPECT_EQ(S_OK, dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                                   value.Put(), nullptr, nullptr));
  EXPECT_EQ(L"whole\r\nvalue", TextOf(*value.Get()));

  // Files read as a property (as JScript reads form.Files) and called with a key.
  Variant files;
  EXPECT_EQ(S_OK, InvokeByName(dispatch.Get(), L"Files", DISPATCH_PROPERTYGET, {}, files.Put()));
  ASSERT_EQ(VT_DISPATCH, V_VT(files.Get()));
  Variant count;
  EXPECT_EQ(S_OK, InvokeByName(V_DISPATCH(files.Get()), L"Count", DISPATCH_PROPERTYGET, {}, count.Put()));
  EXPECT_EQ(L"1", TextOf(*count.Get()));
  Variant file;
  // The text key is the name of the form field, not the file name, and the answer is the file
  // itself rather than a collection.
  EXPECT_EQ(S_OK, InvokeByName(dispatch.Get(), L"Files", DISPATCH_METHOD, {TextVariant(L"up")}, file.Put()));
  ASSERT_EQ(VT_DISPATCH, V_VT(file.Get()));
  Variant fileName;
  EXPECT_EQ(S_OK, InvokeByName(V_DISPATCH(file.Get()), L"FileName", DISPATCH_PROPERTYGET, {}, fileName.Put()));
  EXPECT_EQ(L"a.txt", TextOf(*fileName.Get()));

  // An error through IDispatch: the exception carries the library's source and the number.
  Exception exception;
  // The form has been read above, so a second Read fails. Invoke itself then returns
  // DISP_E_EXCEPTION, and the number travels in scode: 32011 is 0x7D0B, which gives 0x800A7D0B. A
  // call through the virtual table returns that value directly, as ExpectRaised checks.
  EXPECT_EQ(DISP_E_EXCEPTION, InvokeByName(dispatch.Get(), L"Read", DISPATCH_METHOD, {}, nullptr, &exception));
  EXPECT_EQ(static_cast<SCODE>(0x800A0000 + 32011), exception.scode);
  EXPECT_EQ(L"QPUploadForm", Text(exception.bstrSource));
}

TEST_F(FormTest, ErrorsOfReadLeaveNothingBehind) {
  // The first file is larger than a 64 KB chunk, so the body takes more than one read and an error
  // can come when part of a file has already arrived.
  const Bytes body = MultipartBody(kBoundary).File("a", "a.txt", Pattern(70000, 1)).File("b", "b.txt", Pattern(10, 2)).Finish();
  struct Case {
    const char* what;
    LONG number;  // the low word of the HRESULT
    // A plain function pointer, so the lambdas in the table cannot capture; each gets what it
    // changes as arguments.
    void (*arrange)(Host&, IUploadForm*);
    // False where the announced size or the Content-Type is enough to refuse, before the host is
    // asked for a byte. The other cases fail only once reading has begun, and that includes the
    // missing temporary folder.
    bool bodyRead;
  } cases[] = {
      {"over MaxBodySize", 32001, [](Host&, IUploadForm* form) { form->put_MaxBodySize(1000); }, false},
      {"not multipart", 32002, [](Host& host, IUploadForm*) { host.Settings().serverVariables[L"CONTENT_TYPE"] = L"text/plain"; }, false},
      {"no Content-Type", 32002, [](Host& host, IUploadForm*) { host.Settings().serverVariables.erase(L"CONTENT_TYPE"); }, false},
      {"a body shorter than announced", 32003,
       [](Host& host, IUploadForm*) { host.Settings().totalBytes = static_cast<LONG>(host.Settings().body.size() + 10); }, true},
      {"a body cut before its end", 32003,
       [](Host& host, IUploadForm*) { host.Settings().body.resize(host.Settings().body.size() - 8); }, true},
      {"over MaxFileSize", 32007, [](Host&, IUploadForm* form) { form->put_MaxFileSize(50000); }, true},
      {"a temporary folder that is missing", 76,
       [](Host&, IUploadForm* form) { form->put_TempFolder(Bstr(u"C:\\no such folder\\at all").Get()); }, true},
  };
  // The limits are chosen against the 70000 bytes of a.txt: 1000 for the whole body and 50000 for
  // one file are both too small. Announcing 10 bytes more than exist leaves the form waiting for
  // data that never comes, and cutting 8 bytes takes away the end of the closing delimiter.
  for (const Case& c : cases) {
    TempDirectory temp;
    Host host(body);
    ComPtr<IUploadForm> form = host.Start();
    ASSERT_EQ(S_OK, form->put_TempFolder(BstrOf(temp.Path()).Get()));
    // Comes after put_TempFolder, so that the case with a missing folder can replace the valid one
    // set above.
    c.arrange(host, form.Get());
    ExpectRaised(form->Read(), c.number, c.what);
    EXPECT_EQ(c.bodyRead, host.page.state->calls.binaryRead > 0) << c.what;
    EXPECT_TRUE(FilesIn(temp.Path()).empty()) << c.what;
    // A failed Read uses the form up just as a successful one does: trying again gives 32011, not
    // the first error.
    ExpectRaised(form->Read(), 32011, c.what);
  }
  // The host's own failure passes through with its source; nothing is left either.
  TempDirectory temp;
  Host host(body);
  host.Settings().binaryReadFailure = E_FAIL;
  ComPtr<IUploadForm> form = host.Start();
  ASSERT_EQ(S_OK, form->put_TempFolder(BstrOf(temp.Path()).Get()));
  // Not checked with ExpectRaised, which expects the library's own source and a number in the
  // 0x800A0000 range; here both the HRESULT and the source are the host's.
  EXPECT_EQ(E_FAIL, form->Read());
  EXPECT_EQ(std::wstring(host::kFailureSource), TakeThreadError().source);
  EXPECT_TRUE(FilesIn(temp.Path()).empty());
  // An answer of two dimensions, which no host gives, is no body cut short.
  Host twoDimensions(body);
  twoDimensions.Settings().twoDimensionalRead = true;
  // Assigning the new form releases the one that failed above.
  form = twoDimensions.Start();
  ASSERT_EQ(S_OK, form->put_TempFolder(BstrOf(temp.Path()).Get()));
  // The wrong shape of the answer gives 13, not 32003, the number for a body that ends too early.
  ExpectRaised(form->Read(), 13, "a two-dimensional answer");
  EXPECT_TRUE(FilesIn(temp.Path()).empty());
}

// Each file object owns its temporary file, not the form: the file goes when the last reference to
// its object does, unless a save has moved it away.
TEST_F(FormTest, TemporaryFilesGoWithTheObjectsUnlessSaved) {
  TempDirectory temp, target;
  Host host(MultipartBody(kBoundary).File("a", "a.txt", Pattern(10, 1)).File("b", "b.txt", Pattern(20, 2)).Finish());
  ComPtr<IUploadForm> form = host.Start();
  ASSERT_EQ(S_OK, form->put_TempFolder(BstrOf(temp.Path()).Get()));
  ASSERT_EQ(S_OK, form->Read());
  EXPECT_EQ(2u, FilesIn(temp.Path()).size());
  // This reference keeps the second file object alive past the form. Releasing the form then
  // removes only the temporary file of a.txt, so the count falls from 2 to 1.
  ComPtr<IUploadedFile> second = FileAt(form.Get(), 2);
  form.Reset();
  EXPECT_EQ(1u, FilesIn(temp.Path()).size()) << "the released form's other file is gone";
  Bstr used;
  Variant where = OwnedText(target.Path());
  ASSERT_EQ(S_OK, second->SaveIn(*where.Get(), *Variant().Get(), used.Put()));
  EXPECT_TRUE(FilesIn(temp.Path()).empty()) << "saving moved the temporary file";
  // Once saved, the content no longer belongs to the object, so releasing it must leave b.txt in
  // the target folder.
  second.Reset();
  EXPECT_EQ(Pattern(20, 2), ReadFileBytes(target.Path() + L"b.txt"));
}

// File names as the clients of today send them: filename* in any charset the system knows, in
// continuations, or in none it knows, and a quote left unescaped. Each part's content is larger
// than MaxFieldSize, so that one taken for a field would fail the whole Read.
TEST_F(FormTest, FileNamesInEveryFormClientsSendThem) {
  struct Case {
    const char* parameters;  // after form-data; name="f";
    // clientName is the name as far as it can be decoded; fileName is empty when decoding failed
    // and no plain filename stands in. With parts 0 and 2 but no part 1, the client name is ac.txt
    // and the file name is empty. Parts are joined by number, not by order of arrival, and the
    // charset named in part 0 holds for the later encoded parts: caf%E9 and %20menu.txt give "café
    // menu.txt".
    std::string clientName, fileName;  // UTF-8
  } cases[] = {
      {"filename*=iso-8859-1''caf%E9.txt", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"filename*=ISO-8859-1'fr'caf%E9.txt", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"filename*=windows-1251''%C0%E1.txt", "\xd0\x90\xd0\xb1.txt", "\xd0\x90\xd0\xb1.txt"},
      {"filename*=shift_jis''%93%FA%96%7B.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},
      {"filename=\"fallback.txt\"; filename*=UTF-8''%E6%97%A5.txt", "\xe6\x97\xa5.txt", "\xe6\x97\xa5.txt"},
      {"filename*0*=iso-8859-1''caf%E9; filename*1*=%20menu.txt", "caf\xc3\xa9 menu.txt", "caf\xc3\xa9 menu.txt"},
      {"filename*1=\".txt\"; filename*0=\"notes\"", "notes.txt", "notes.txt"},
      {"filename*0*=UTF-8''%E6%97%A5; filename*1=\".txt\"", "\xe6\x97\xa5.txt", "\xe6\x97\xa5.txt"},
      // Names that cannot be decoded: filename when there is one, else the name as it came.
      {"filename=\"fallback.txt\"; filename*=x-no-such-charset''caf%E9.txt", "fallback.txt", "fallback.txt"},
      {"filename*=x-no-such-charset''caf%E9.txt", "x-no-such-charset''caf%E9.txt", ""},
      {"filename*0=\"a\"; filename*2=\"c.txt\"", "ac.txt", ""},
      {"filename*=utf-8''caf%E.txt", "utf-8''caf%E.txt", ""},
      // .NET's WebClient.UploadFile: the quote as it is; the backslash divides folders.
      {"filename=\"q\"uote;semi\\back.txt\"", "q\"uote;semi\\back.txt", "back.txt"},
      // .NET's HttpClient.
      {"filename=photo.jpg; filename*=utf-8''photo.jpg", "photo.jpg", "photo.jpg"},
  };
  const std::string content = "0123456789";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    // Raw keeps the parameters exactly as the table spells them. The CR LF after the content
    // belongs to the next delimiter, so the size checked below is 10 and not 12.
    Host host(MultipartBody(kBoundary)
                  .Raw(std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; " + c.parameters +
                       "\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n")
                  .Finish());
    host.Settings().codePage = 65001;
    ComPtr<IUploadForm> form = host.Start();
    ASSERT_EQ(S_OK, form->put_MaxFieldSize(4));
    ASSERT_EQ(S_OK, form->Read());
    ComPtr<IUploadedFile> file = FileAt(form.Get(), 1);
    ASSERT_TRUE(file);
    EXPECT_EQ(Wide(c.clientName), Got(file.Get(), &IUploadedFile::get_ClientName));
    EXPECT_EQ(Wide(c.fileName), Got(file.Get(), &IUploadedFile::get_FileName));
    double size = 0;
    ASSERT_EQ(S_OK, file->get_Size(&size));
    EXPECT_EQ(static_cast<double>(content.size()), size);
  }
}

// A short name (QUARTE~1.TXT) reaches the file of its long name: a save under it must never
// replace that file.
TEST_F(FormTest, ASaveNeverReplacesAFileOfAnotherLongName) {
  TempDirectory folder;
  // The space and the more than eight characters before the dot do not fit the 8.3 form, so a file
  // system that makes short names has to give this file a separate one.
  const std::wstring longPath = folder.Path() + L"quarterly report.txt";
  WriteFileBytes(longPath, BytesOf("the report"));
  wchar_t shortPath[MAX_PATH] = {};
  DWORD length = GetShortPathNameW(longPath.c_str(), shortPath, MAX_PATH);
  const std::wstring shortened(shortPath, length);  // its folders may be shortened too
  // If the call failed, length is 0 and shortened is empty: find_last_of gives npos, npos + 1
  // wraps to 0, and the name is empty instead of substr throwing. The check below then skips the
  // test.
  std::wstring shortName = shortened.substr(shortened.find_last_of(L'\\') + 1);
  // Short names can be switched off for a volume, and the long name then comes back unchanged. The
  // attribute query makes sure that the alias really opens the file, since without one the test
  // would prove nothing.
  if (length == 0 || _wcsicmp(shortName.c_str(), L"quarterly report.txt") == 0 ||
      GetFileAttributesW((folder.Path() + shortName).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this file system gives no short name that opens the file";

  // Copies unit by unit, which gives valid UTF-8 only while the short name is ASCII.
  std::string shortUtf8(shortName.begin(), shortName.end());
  Host host(MultipartBody(kBoundary).File("up", shortUtf8, BytesOf("an attack")).Finish());
  ComPtr<IUploadForm> form = host.Start();
  ASSERT_EQ(S_OK, form->Read());
  ComPtr<IUploadedFile> file = FileAt(form.Get(), 1);
  Variant where = OwnedText(folder.Path());
  const VARIANT yes = BooleanVariant(true);
  Bstr used;
  ASSERT_EQ(S_OK, file->SaveIn(*where.Get(), yes, used.Put()));
  // SaveIn is free to choose another name in the folder and so succeeds, while SaveAs is given the
  // exact path and has to fail with 32010. Both get true as second argument, and even so the
  // report must keep its content.
  EXPECT_NE(shortName, Text(used.Get()));
  Variant full = OwnedText(folder.Path() + shortName);
  Bstr saved;
  ExpectRaised(file->SaveAs(*full.Get(), yes, saved.Put()), 32010, "SaveAs over a short alias");
  EXPECT_EQ(BytesOf("the report"), ReadFileBytes(longPath));
}

}  // namespace
