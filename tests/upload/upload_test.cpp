// UploadFile through the virtual table: its arguments, the fragments it answers a page with, the
// client's file name, the extension lists, the size limit, and what it takes from the request text.
#include <functional>

#include "upload_support.h"

namespace {

using namespace upload_tests;

// Runs UploadFile on request bodies built in memory and checks three things: the text it answers
// with, what reaches the disk or the holder, and the name and path the object keeps. A test builds
// a body, wraps it in a Page or PageInDirectory, takes the object from StartUpload, sets name,
// lists and limit, and only then calls. Tables make a new page for each row, because an object
// captures its body once and carries that capture, with the kept name and path, into later calls.
// Tests that need just the content or the kept name ask for a string, so their page directory need
// not exist.
class UploadTest : public ComTest {};

// ----- the arguments -----

// The fragments as the component answers a page with them, at their known lengths.
TEST_F(UploadTest, FragmentsHaveTheirKnownLengths) {
  struct Case {
    const char* what;
    Bytes body;
    bool asString;   // UploadFile(True) without a holder
    bool refuseExe;  // exe in the unacceptable list
    std::wstring fragment;
    // Written as a plain number because the other tests compare against the same shared constants,
    // so a slip in a constant would go unseen there. The numbers check each other: the no-file
    // text has 26 characters and gives 160, the no-form-input text has 29 and gives 163. The exe
    // text has 38, 12 more than the first, but its header has one space fewer, so 160 + 12 - 1 =
    // 171.
    std::size_t length;
  } cases[] = {
      {"size limit", MultipartBody().Field("big", std::string(600000, 'x')).Finish(), false, false, kSizeLimit, 263},
      {"missing holder", OneFile("a.txt", BytesOf("x")), true, false, kMissingHolder, 248},
      {"no form input", MultipartBody().Field("a", "b").Finish(), false, false, kNoFormInput, 163},
      {"no file", OneFile("", Bytes{}), false, false, kNoFile, 160},
      {"extension", OneFile("photo.exe", BytesOf("MZ")), false, true, ExtensionRefusal(L"exe"), 171},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A page for each row, since an object answers later calls from its first capture and would
    // not see the next row's body.
    PageInDirectory page(c.body);
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    if (c.refuseExe) {
      // The second argument of SetList picks the list: false is the unacceptable one, true the
      // acceptable one. It has to be set before the call, which judges the extension by the lists
      // in force at that moment.
      EXPECT_EQ(S_OK, SetList(upload.Get(), false, {L"exe"}));
    }
    // The holder is the missing variant in every row, so the flag alone decides: True gives the
    // missing-holder text, and a missing flag means an ordinary upload to disk.
    comframe::Variant flag = Owned(c.asString ? BooleanVariant(true) : MissingVariant()),
                      holder = Owned(MissingVariant());
    const std::wstring answered = UploadWith(upload.Get(), flag.Get(), holder.Get());
    EXPECT_EQ(c.fragment, answered);
    EXPECT_EQ(c.length, answered.size());
  }
}

// How the first argument is taken as a Boolean, and the holder that a string return needs. A
// refusal at this stage comes before the body is captured.
TEST_F(UploadTest, ReturnAsStringIsTakenAsABoolean) {
  // kNoPointer passes a null pointer, kMissing the variant a script sends for an argument left
  // out, and kGiven an empty variant that can receive the text. The first two must count alike as
  // having no holder.
  enum Holder { kNoPointer, kMissing, kGiven };
  struct Case {
    const char* what;
    std::function<VARIANT()> asString;  // nullptr: no pointer at all
    Holder holder;
    std::wstring result;
    bool returned;       // the holder got the content
    // 0 shows that the refusal came before the body was touched, 1 that the call went on to
    // capture it. A bad flag or a lacking holder must give 0, so that the page can still correct
    // its call and upload.
    long totalBytesCalls;
  } cases[] = {
      {"both missing", [] { return MissingVariant(); }, kMissing, L"", false, 1},
      {"no pointers", nullptr, kNoPointer, L"", false, 1},
      {"False with a holder", [] { return BooleanVariant(false); }, kGiven, L"", false, 1},
      {"0 with a holder", [] { return NumberVariant(0); }, kGiven, L"", false, 1},
      {"True with a holder", [] { return BooleanVariant(true); }, kGiven, L"", true, 1},
      {"the number -1", [] { return NumberVariant(-1); }, kGiven, L"", true, 1},
      {"the number 7", [] { return NumberVariant(7); }, kGiven, L"", true, 1},
      {"the text True", [] { return TextVariant(L"True"); }, kGiven, L"", true, 1},
      {"the text false", [] { return TextVariant(L"false"); }, kGiven, L"", false, 1},
      {"the text 1", [] { return TextVariant(L"1"); }, kGiven, L"", true, 1},
      {"True without a holder", [] { return BooleanVariant(true); }, kMissing, kMissingHolder, false, 0},
      {"True and no holder pointer", [] { return BooleanVariant(true); }, kNoPointer, kMissingHolder, false, 0},
      {"a text that is no Boolean", [] { return TextVariant(L"abc"); }, kGiven, ErrorFragment(L"Type mismatch"), false, 0},
      {"an empty text", [] { return TextVariant(L""); }, kGiven, ErrorFragment(L"Type mismatch"), false, 0},
      {"Null", [] { return NullVariant(); }, kGiven, ErrorFragment(L"Invalid use of Null"), false, 0},
  };
  const Bytes content = BytesOf("the content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageInDirectory page(OneFile("a.txt", content));
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    // Stays without a value in the row that has no factory, and UploadWith then gets nullptr
    // instead of a variant. Declared outside the condition so that the variant lives through the
    // call.
    std::optional<comframe::Variant> asString;
    if (c.asString) asString = Owned(c.asString());
    comframe::Variant holder = c.holder == kMissing ? Owned(MissingVariant()) : comframe::Variant();
    EXPECT_EQ(c.result, UploadWith(upload.Get(), asString ? asString->Get() : nullptr,
                                   c.holder == kNoPointer ? nullptr : holder.Get()));
    EXPECT_EQ(c.totalBytesCalls, page.page.TotalBytesCalls());
    if (c.holder == kGiven) {
      if (c.returned) {
        // An assertion that ends the test, because reading V_BSTR from a variant of another type
        // would treat unrelated bits as a string pointer.
        ASSERT_EQ(VT_BSTR, V_VT(holder.Get()));
        EXPECT_EQ(L"the content", Text(V_BSTR(holder.Get())));
      } else {
        EXPECT_EQ(VT_EMPTY, V_VT(holder.Get())) << "the holder stays as it was";
      }
    }
    // A file is due only when the call succeeded and the content did not go to the holder. False
    // with a holder gives an empty result and returned false, so a.txt must exist; True with a
    // holder gives returned true, so it must not; a refusal has a text as its result, so nothing
    // may be stored either.
    bool stored = c.result.empty() && !c.returned;
    EXPECT_EQ(stored, FileExists(page.Dir() + L"a.txt"));
    if (stored) {
      EXPECT_EQ(content, ReadFileBytes(page.Dir() + L"a.txt"));
    }
  }
}

// VBScript hands its variables over as VT_BYREF | VT_VARIANT, so the flag has to be read through
// one reference and the content written through another. Writing into the outer variant instead
// would leave the script's own variable unchanged.
TEST_F(UploadTest, ReturnAsStringThroughReferencesAsAScriptPassesThem) {
  PageInDirectory page(OneFile("a.txt", BytesOf("by reference")));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  comframe::Variant truth = Owned(BooleanVariant(true));
  // Starting from a number instead of an empty variant shows that the holder's earlier type does
  // not matter: it has to change from a number to VT_BSTR.
  comframe::Variant holder = Owned(NumberVariant(5));  // a script variable that held a number before
  VARIANT truthRef = ReferenceTo(truth.Get()), holderRef = ReferenceTo(holder.Get());
  EXPECT_EQ(L"", UploadWith(upload.Get(), &truthRef, &holderRef));
  EXPECT_EQ(VT_BYREF | VT_VARIANT, V_VT(&holderRef)) << "the reference itself stays";
  ASSERT_EQ(VT_BSTR, V_VT(holder.Get())) << "the variable it refers to gets the text";
  EXPECT_EQ(L"by reference", Text(V_BSTR(holder.Get())));
  EXPECT_TRUE(page.Files().empty());
}

// A caller with a typed string variable hands it over as a reference to a BSTR.
TEST_F(UploadTest, ReturnAsStringIntoAReferenceToAString) {
  PageInDirectory page(OneFile("a.txt", BytesOf("typed")));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  comframe::Variant truth = Owned(BooleanVariant(true));
  comframe::Variant variable = OwnedText(L"before");  // the typed variable's BSTR
  comframe::Variant holder;  // a reference frees nothing; what a faulty call put in its place would be freed
  V_VT(holder.Get()) = VT_BYREF | VT_BSTR;
  // Points at the BSTR slot inside variable, so variable must outlive the call, and it owns
  // whatever string the call leaves in that slot. The holder is declared later and is therefore
  // destroyed first, while the slot still exists.
  V_BSTRREF(holder.Get()) = &V_BSTR(variable.Get());
  EXPECT_EQ(L"", UploadWith(upload.Get(), truth.Get(), holder.Get()));
  EXPECT_EQ(L"typed", Text(V_BSTR(variable.Get()))) << "the string variable gets the content";
  EXPECT_EQ(VT_BYREF | VT_BSTR, V_VT(holder.Get())) << "the reference itself stays";
  EXPECT_TRUE(page.Files().empty());
}

// Asking for a string without a holder leaves the body unread, so a later call still captures it.
TEST_F(UploadTest, MissingHolderLeavesTheBodyUncaptured) {
  PageInDirectory page(OneFile("a.txt", BytesOf("later")));
  ComPtr<_UploadFile> upload = page.page.StartUpload();
  EXPECT_EQ(kMissingHolder, CallUpload(upload.Get(), true));
  EXPECT_EQ(0, page.page.TotalBytesCalls());
  EXPECT_EQ(0, page.page.BinaryReadCalls());
  // The refusal also comes before the client's name is looked up, so no default name has been kept
  // yet. The second call below sets it from the body it then captures.
  EXPECT_EQ(L"", TargetFileNameOf(upload.Get()));

  EXPECT_EQ(L"", CallUpload(upload.Get()));
  EXPECT_EQ(1, page.page.TotalBytesCalls());
  EXPECT_EQ(1, page.page.BinaryReadCalls());
  EXPECT_EQ(BytesOf("later"), ReadFileBytes(page.Dir() + L"a.txt"));
}

// A body over the limit is refused unread; the capture of record then has an empty request text.
TEST_F(UploadTest, BodyOverTheLimitIsRefusedUnreadAndStaysRefused) {
  TempDirectory directory;
  PageSettings settings;
  settings.body = OneFile("a.txt", BytesOf("small really"));
  // The page reports 512001 bytes, one more than 500 * 1024 = 512000, while the real body is tiny.
  // The refusal can thus only come from the reported count, which the zero BinaryRead calls below
  // confirm.
  settings.overrideTotalBytes = true;
  settings.totalBytes = 512001;
  settings.serverVariables[L"PATH_TRANSLATED"] = directory.Path() + L"receive.asp";
  Page page(settings);
  ComPtr<_UploadFile> upload = page.StartUpload();
  EXPECT_EQ(kSizeLimit, CallUpload(upload.Get()));
  EXPECT_EQ(0, page.BinaryReadCalls());
  // The second call does not measure the body again. It searches the empty text kept from the
  // refused capture, finds no filename= in it, and so gives a different fragment from the first
  // call.
  EXPECT_EQ(kNoFormInput, CallUpload(upload.Get()));
  EXPECT_EQ(1, page.TotalBytesCalls()) << "no second capture";
  EXPECT_EQ(0, page.BinaryReadCalls());
  std::wstring content;
  // Asking for a string goes through the same kept capture. UploadAsString also checks that the
  // holder stays VT_EMPTY, since the result is not empty.
  EXPECT_EQ(kNoFormInput, UploadAsString(upload.Get(), &content));
  EXPECT_TRUE(FilesIn(directory.Path()).empty());
}

// ----- the fragments -----

struct Settings {
  std::wstring targetFileName;  // put before the call when not empty
  // Optional, because an empty list and no list differ: an empty one still makes Apply call the
  // list method, which takes the list out of force, while no value means the method is not called
  // at all.
  std::optional<std::vector<std::wstring>> acceptable;
  std::optional<std::vector<std::wstring>> unacceptable;
  // 0 is both the value that sets no limit and the sign for Apply to skip the setter. Negative
  // sizes are real settings and are passed on.
  LONG maxFileSize = 0;
};

// The base of the helpers below that take a name: it fills in the name and leaves the lists
// without a value and the size at 0, so a table row spells out only what it changes.
Settings Named(std::wstring name) {
  Settings s;
  s.targetFileName = std::move(name);
  return s;
}
// The name comes last with an empty default, so a row that leaves it out lets the client's name
// become the target, and a row that gives it tests the page's own name together with the list.
Settings Accepting(std::vector<std::wstring> items, std::wstring name = L"") {
  Settings s = Named(std::move(name));
  s.acceptable = std::move(items);
  return s;
}
Settings Refusing(std::vector<std::wstring> items, std::wstring name = L"") {
  Settings s = Named(std::move(name));
  s.unacceptable = std::move(items);
  return s;
}
Settings AtMost(LONG size) {
  Settings s;
  s.maxFileSize = size;
  return s;
}

// Calls a setter only for what the row sets, so a row with {} runs on the object as StartUpload
// made it. It must run before UploadFile, since the name, the lists and the limit are read during
// that call.
void Apply(_UploadFile* upload, const Settings& settings) {
  if (!settings.targetFileName.empty()) SetText(upload, &_UploadFile::put_TargetFileName, settings.targetFileName);
  if (settings.acceptable) {
    EXPECT_EQ(S_OK, SetList(upload, true, *settings.acceptable));
  }
  if (settings.unacceptable) {
    EXPECT_EQ(S_OK, SetList(upload, false, *settings.unacceptable));
  }
  if (settings.maxFileSize) SetMaxFileSize(upload, settings.maxFileSize);
}

// A file part written out by hand, for headers that MultipartBody does not make.
Bytes HandMade(const std::string& partHeaders, const std::string& content = "content") {
  // Without the two leading hyphens that a delimiter line adds. The caller gives its header lines
  // joined by CR LF but without a final one, because the next line supplies both that line's end
  // and the blank line that closes the headers.
  const std::string b = "----QPTestBoundary7MA4YWxk";
  return BytesOf("--" + b + "\r\n" + partHeaders + "\r\n\r\n" + content + "\r\n--" + b + "--\r\n");
}

// Each refusal: the exact fragment, nothing on disk, and what the object holds afterwards.
TEST_F(UploadTest, RefusalsAnswerWithTheirFragmentAndStoreNothing) {
  const Bytes eleven = Repeated(11, 'e');
  // The last two columns show how far a call got before it was refused. No form input or no file
  // leaves name and path as they were. An extension refusal comes after the client's name was
  // kept: photo.exe leaves photo.exe as the name and an empty path. A size refusal comes later
  // still, so the 11 byte a.txt leaves both the name and the page's directory.
  struct Case {
    const char* what;
    Bytes body;
    Settings settings;
    std::wstring result;
    std::wstring targetFileName;  // afterwards
    bool targetPathDefaulted;     // afterwards TargetPath is the page's directory
  } cases[] = {
      {"only ordinary fields", MultipartBody().Field("a", "b").Field("c", "d").Finish(), {}, kNoFormInput, L"", false},
      {"filename= in capitals",
       HandMade("Content-Disposition: form-data; name=\"f\"; FILENAME=\"a.txt\""), {}, kNoFormInput, L"", false},
      {"Filename= in mixed case",
       HandMade("Content-Disposition: form-data; name=\"f\"; Filename=\"a.txt\""), {}, kNoFormInput, L"", false},
      {"empty quotes: no file chosen", OneFile("", BytesOf("")), {}, kNoFile, L"", false},
      {"empty quotes keep the page's name", OneFile("", BytesOf("")), Named(L"keep.dat"), kNoFile, L"keep.dat", false},
      {"a quote that nothing on its line closes, one in the content",
       HandMade("Content-Disposition: form-data; name=f; filename=\"a.txt", "AB\\CD\"\r\nEF"), {}, kNoFile, L"",
       false},
      {"a single quote", HandMade("Content-Disposition: form-data; name=f; filename=\""), {}, kNoFile, L"", false},

      {"exe refused by the unacceptable list, under the page's name", OneFile("photo.exe", BytesOf("MZ")),
       Refusing({L"exe"}, L"x.dat"), ExtensionRefusal(L"exe"), L"x.dat", false},
      {"exe refused, the client name becomes the target first", OneFile("C:\\dir\\photo.exe", BytesOf("MZ")),
       Refusing({L"exe"}), ExtensionRefusal(L"exe"), L"photo.exe", false},
      {"png not in the acceptable list", OneFile("a.png", BytesOf("x")), Accepting({L"jpg", L"gif"}),
       ExtensionRefusal(L"png"), L"a.png", false},
      {"an extension with markup comes back escaped", OneFile("a.<img src=x onerror=alert(1)>", BytesOf("x")),
       Accepting({L"jpg"}, L"x.dat"), ExtensionRefusal(L"&lt;img src=x onerror=alert(1)&gt;"), L"x.dat", false},
      {"every character that needs escaping", OneFile("a.<\"'&>", BytesOf("x")), Accepting({L"jpg"}, L"x.dat"),
       ExtensionRefusal(L"&lt;&quot;&#39;&amp;&gt;"), L"x.dat", false},

      {"11 bytes over a limit of 10", OneFile("a.txt", eleven), AtMost(10), SizeRefusal(L"a.txt", 11, 10), L"a.txt",
       true},
      {"the name in the size fragment is the client's", OneFile("C:\\up\\a.txt", eleven),
       [] { Settings s = AtMost(10); s.targetFileName = L"stored.bin"; return s; }(), SizeRefusal(L"a.txt", 11, 10),
       L"stored.bin", true},
      {"the name in the size fragment is escaped", OneFile("R&D's.txt", eleven), AtMost(10),
       SizeRefusal(L"R&amp;D&#39;s.txt", 11, 10), L"R&D's.txt", true},
      {"-1 refuses an empty file", OneFile("empty.txt", Bytes{}), AtMost(-1), SizeRefusal(L"empty.txt", 0, -1),
       L"empty.txt", true},
      {"-1 refuses a file of one byte", OneFile("one.txt", BytesOf("1")), AtMost(-1), SizeRefusal(L"one.txt", 1, -1),
       L"one.txt", true},
      {"a body cut short counts one more than its content",
       MultipartBody().File("f", "cut.txt", Repeated(5, 'c')).Unfinished(), AtMost(5), SizeRefusal(L"cut.txt", 6, 5),
       L"cut.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageInDirectory page(c.body);
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    // Comes before the call and uses the same setters a page would, so a name put here must
    // survive the refusal, as keep.dat and x.dat do in the table.
    Apply(upload.Get(), c.settings);
    EXPECT_EQ(c.result, CallUpload(upload.Get()));
    // Checked right after the refusal, so a temporary file left behind would be caught as well as
    // a stored target.
    EXPECT_TRUE(page.Files().empty()) << "nothing is stored";
    EXPECT_EQ(c.targetFileName, TargetFileNameOf(upload.Get()));
    EXPECT_EQ(c.targetPathDefaulted ? page.Dir() : L"", TargetPathOf(upload.Get()));
  }
}

// ----- the client's file name -----

// A client name that would become the stored name must be a plain file name; anything else is
// refused before the extension lists are asked, since Windows would store shell.asp. as shell.asp.
TEST_F(UploadTest, ClientNameThatIsNoPlainFileNameIsRefused) {
  // Windows drops dots and spaces at the end of a name, reads a colon as the start of a stream
  // name, and reserves device names such as CON and COM1 even with an extension. The others hold
  // characters Windows forbids in a name, control characters among them, or are the directory
  // names . and .., which C:\dir\.. comes down to once its path is cut off.
  const char* refused[] = {
      "shell.asp.", "shell.asp::$DATA", "shell.asp ", "a.txt...", "CON.txt", "con", "CON", "Con.tar.gz", "PRN",
      "prn.log", "AUX.html", "NUL", "nul.txt", "COM1", "com1.txt", "COM9.dat", "LPT1", "lpt9.txt", "Lpt5.x", "CON .txt",
      "..", ".", "C:\\dir\\..", "a<b.txt", "a>b.txt", "a:b.txt", "a\"b.txt", "a|b.txt", "a?b.txt", "a*b.txt",
      "<script>alert(1)</script>.txt", "tab\there.txt", "bell\x07.txt", "\x01.txt", "a\x1f.txt",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    PageInDirectory page(OneFile(name, BytesOf("content")));
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    // Puts asp in force so that the order shows: for shell.asp. the answer must be the error
    // fragment about the name and not the extension fragment.
    EXPECT_EQ(S_OK, SetList(upload.Get(), false, {L"asp"}));
    std::wstring result = CallUpload(upload.Get());
    // Checks only the fragment's frame, a description that is not empty, and its escaping, so the
    // wording may differ from name to name. Names such as <script>alert(1)</script>.txt make the
    // escaping matter.
    EXPECT_TRUE(IsEscapedErrorFragment(result));
    // Keeping a refused name would undo the refusal: the next call on this object would take it
    // for the page's own TargetFileName, which is not judged as a client name, and let it through.
    // The string call below relies on this.
    EXPECT_EQ(L"", TargetFileNameOf(upload.Get())) << "TargetFileName unchanged";
    EXPECT_TRUE(page.Files().empty()) << "nothing is stored";
    std::wstring content;
    EXPECT_EQ(result, UploadAsString(upload.Get(), &content)) << "refused for a string return too";
  }
}

TEST_F(UploadTest, PlainClientNamesAreAccepted) {
  // Near misses of the refused names: CONSOLE and nulls only begin like a device, COM10 and COM00
  // carry two digits, and LPT has none. A check by prefix would wrongly refuse them.
  const char* accepted[] = {"photo.jpg", "my photo.jpg", "CONSOLE.txt", "COM10.txt", "COM00.txt", "LPT.txt",
                            "nulls.txt", "a.b.c", "README", "R&D's report.txt", "x"};
  for (const char* name : accepted) {
    std::string stored = name;
    SCOPED_TRACE(name);
    PageInDirectory page(OneFile(name, BytesOf("plain")));
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    EXPECT_EQ(L"", CallUpload(upload.Get()));
    EXPECT_EQ(WideOf(stored), TargetFileNameOf(upload.Get()));
    EXPECT_EQ(BytesOf("plain"), ReadFileBytes(page.Dir() + WideOf(stored)));
  }
}

// With a TargetFileName of the page's own, the client's name is not judged as a file name: only its
// extension is used.
TEST_F(UploadTest, PagesTargetFileNameIsNotJudgedAsAClientName) {
  // All four are refused in the test of client names above. Here they pass only because the page
  // has put its own name before the call.
  const char* names[] = {"shell.asp.", "CON.txt", "..", "a|b.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    PageInDirectory page(OneFile(name, BytesOf("kept")));
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    SetText(upload.Get(), &_UploadFile::put_TargetFileName, L"x.dat");
    EXPECT_EQ(L"", CallUpload(upload.Get()));
    EXPECT_EQ(BytesOf("kept"), ReadFileBytes(page.Dir() + L"x.dat"));
    // The full listing shows that nothing was stored under the client's name beside x.dat.
    EXPECT_EQ(std::vector<std::wstring>{L"x.dat"}, page.Files());
  }
}

// ----- the extension lists -----

TEST_F(UploadTest, ExtensionFilter) {
  using List = std::optional<std::vector<std::wstring>>;
  // No value, so the list method is not called and the list is not in force. That differs from a
  // list with one empty item, which is in force and admits README, a name without an extension.
  const List none;
  // The rows fix how the lists compare. The acceptable list minds letter case, so JPG fails
  // against jpg, while the unacceptable list ignores it, so EXE is caught by exe. Items are taken
  // as written, so .jpg and a jpg with a leading space match nothing here. Only the part after the
  // last dot counts: photo.jpg.exe is judged as exe. An extension on both lists is refused.
  struct Case {
    const char* clientName;
    List acceptable;
    List unacceptable;
    // An empty string is a refusal too: README against jpg and gif is refused with an empty
    // extension in the fragment. The spelling is the client's and not the list's, so photo.Exe
    // against EXE is reported as Exe.
    const wchar_t* refused;  // the extension in the refusal, or nullptr when accepted
    const wchar_t* targetFileName;
  } cases[] = {
      {"photo.exe", none, none, nullptr, L""},
      {"shell.asp", none, none, nullptr, L""},
      {"README", none, none, nullptr, L""},

      {"photo.jpg", List{{L"jpg", L"gif"}}, none, nullptr, L""},
      {"photo.gif", List{{L"jpg", L"gif"}}, none, nullptr, L""},
      {"photo.JPG", List{{L"jpg", L"gif"}}, none, L"JPG", L""},
      {"photo.png", List{{L"jpg", L"gif"}}, none, L"png", L""},
      {"README", List{{L"jpg", L"gif"}}, none, L"", L""},
      {"archive.tar.jpg", List{{L"jpg", L"gif"}}, none, nullptr, L""},
      {"photo.jpg.exe", List{{L"jpg", L"gif"}}, none, L"exe", L""},
      {"photo.jpg", List{{L".jpg"}}, none, L"jpg", L""},
      {"photo.jpg", List{{L" jpg"}}, none, L"jpg", L""},
      {"README", List{{L""}}, none, nullptr, L""},

      {"photo.exe", none, List{{L"exe"}}, L"exe", L""},
      {"photo.EXE", none, List{{L"exe"}}, L"EXE", L""},
      {"photo.Exe", none, List{{L"EXE"}}, L"Exe", L""},
      {"README", none, List{{L"exe"}}, nullptr, L""},
      {"photo.exe.txt", none, List{{L"exe"}}, nullptr, L""},
      {"shell.ASP", none, List{{L"asp"}}, L"ASP", L""},
      {"shell.asp", none, List{{L"htm", L"ASP"}}, L"asp", L""},
      {"shell.aspx", none, List{{L"asp"}}, L"aspx", L""},  // its short alias ends in .ASP
      {"shell.aspx", none, List{{L"htm"}}, nullptr, L""},
      {"a.\xC4rg", none, List{{L"\u00E4rg"}}, L"\u00C4rg", L""},  // letter case beyond ASCII
      {"a.\xC4rg", List{{L"\u00E4rg"}}, none, L"\u00C4rg", L""},

      {"photo.jpg", List{{L"jpg"}}, List{{L"jpg"}}, L"jpg", L""},
      {"photo.jpg", List{{L"jpg"}}, List{{L"JPG"}}, L"jpg", L""},
      {"photo.gif", List{{L"jpg", L"gif"}}, List{{L"jpg"}}, nullptr, L""},

      // The extension is always the client's, whatever the page stores the file as.
      {"photo.jpg", none, List{{L"exe"}}, nullptr, L"x.exe"},
      {"photo.exe", List{{L"jpg"}}, none, L"exe", L"x.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clientName) + (c.acceptable ? " accept" : "") + (c.unacceptable ? " deny" : "") +
                 " as [" + ::testing::PrintToString(std::wstring(c.targetFileName)) + "]");
    // The directory need not exist, because the content is asked for as a string and nothing is
    // written.
    Page page(OneFile(c.clientName, BytesOf("x")), L"C:\\site\\receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    // Looks at the first character, so an empty name skips the setter and the client's name
    // becomes the target.
    if (*c.targetFileName) SetText(upload.Get(), &_UploadFile::put_TargetFileName, c.targetFileName);
    if (c.acceptable) {
      ASSERT_EQ(S_OK, SetList(upload.Get(), true, *c.acceptable));
    }
    if (c.unacceptable) {
      ASSERT_EQ(S_OK, SetList(upload.Get(), false, *c.unacceptable));
    }
    std::wstring content;
    EXPECT_EQ(c.refused ? ExtensionRefusal(c.refused) : L"", UploadAsString(upload.Get(), &content));
  }
}

// A list method without items takes its list out of force; one whose item fails leaves the
// list in force or not as it was.
TEST_F(UploadTest, ListCallsPutListsInAndOutOfForce) {
  // With no items and no failing item, the call takes its list out of force. With failingItemLast,
  // the texts come first and the call must fail on the array after them.
  struct Call {
    bool acceptable;
    std::vector<std::wstring> items;
    bool failingItemLast = false;  // an array item after the texts: the call fails there
  };
  struct Case {
    const char* what;
    // Made in order on one object, so each call starts from the state the earlier ones left. Only
    // the upload after the last call shows which lists are in force.
    std::vector<Call> calls;
    const char* clientName;
    const wchar_t* refused;
  } cases[] = {
      {"acceptable list emptied", {{true, {L"jpg"}}, {true, {}}}, "a.png", nullptr},
      {"unacceptable list emptied", {{false, {L"exe"}}, {false, {}}}, "a.exe", nullptr},
      {"emptying one list keeps the other", {{true, {L"jpg"}}, {false, {L"exe"}}, {true, {}}}, "a.exe", L"exe"},
      {"a list given again replaces the old one", {{true, {L"jpg", L"gif", L"png"}}, {true, {L"bmp"}}}, "a.gif",
       L"gif"},
      {"a list emptied and given again", {{false, {L"exe"}}, {false, {}}, {false, {L"bat"}}}, "a.exe", nullptr},
      {"a failing item leaves an acceptable list in force", {{true, {L"jpg"}}, {true, {}, true}}, "a.png", L"png"},
      {"a failing item leaves an unacceptable list in force", {{false, {L"exe"}}, {false, {}, true}}, "a.exe", L"exe"},
      {"a failing item puts no acceptable list in force", {{true, {}, true}}, "a.png", nullptr},
      {"a failing item after a text puts no list in force", {{true, {L"gif"}, true}}, "a.png", nullptr},
      {"a failing item after an emptied list", {{true, {L"jpg"}}, {true, {}}, {true, {}, true}}, "a.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page(OneFile(c.clientName, BytesOf("x")), L"C:\\site\\receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    for (const Call& call : c.calls) {
      if (!call.failingItemLast) {
        ASSERT_EQ(S_OK, SetList(upload.Get(), call.acceptable, call.items));
        continue;
      }
      std::vector<VARIANT> items;
      for (const std::wstring& item : call.items) items.push_back(TextVariant(item));
      // Stands last so that the call has already read the good texts when it fails. With gif
      // followed by this item, a.png must still be accepted: a list put in force item by item
      // would hold gif and refuse png.
      items.push_back(ArrayVariant({NumberVariant(1)}));  // an item with no text form
      // The call must fail with exactly this code. The loop then goes on, since the object has to
      // remain usable with its earlier list.
      EXPECT_EQ(static_cast<HRESULT>(0x800A000D), SetListOfVariants(upload.Get(), call.acceptable, std::move(items)));
      TakeThreadError();
    }
    std::wstring content;
    EXPECT_EQ(c.refused ? ExtensionRefusal(c.refused) : L"", UploadAsString(upload.Get(), &content));
  }
}

// ----- the size limit -----

TEST_F(UploadTest, MaxFileSizeAgainstTheLengthOfTheContent) {
  struct Case {
    // A positive maximum is inclusive: 10 admits 10 bytes and refuses 11. 0 means no limit, so
    // 100000 bytes pass. A negative maximum is below any length, so -1 refuses even an empty file.
    LONG maximum;
    std::size_t size;
    bool cutShort;  // the body ends with the content, so its length counts one more
    bool accepted;
  } cases[] = {
      {10, 10, false, true},   {10, 11, false, false}, {10, 0, false, true},     {1, 1, false, true},
      {1, 2, false, false},    {0, 0, false, true},    {0, 100000, false, true}, {-1, 0, false, false},
      {-1, 1, false, false},   {5, 4, true, true},     {5, 5, true, false},      {6, 5, true, true},
      {0, 5, true, true},      {-5, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.maximum << ", " << c.size << " bytes" << (c.cutShort ? ", cut short" : ""));
    MultipartBody body;
    body.File("f", "a.txt", Repeated(c.size, 's'));
    Page page(c.cutShort ? body.Unfinished() : body.Finish(), L"C:\\site\\receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    SetMaxFileSize(upload.Get(), c.maximum);
    std::wstring content;
    std::wstring result = UploadAsString(upload.Get(), &content);
    // The length the fragment must report. A body that stops inside the content counts one extra:
    // 5 bytes under a maximum of 5 count as 6 and are refused, while a maximum of 6 admits them.
    long length = static_cast<long>(c.size) + (c.cutShort ? 1 : 0);
    EXPECT_EQ(c.accepted ? L"" : SizeRefusal(L"a.txt", length, c.maximum), result);
    if (c.accepted) {
      // The extra one exists only in the count. The 5 bytes admitted under a maximum of 6 come
      // back as exactly 5 characters.
      EXPECT_EQ(std::wstring(c.size, L's'), content);
    }
  }
}

// ----- what is taken from the request text -----

// The content and the client's name found in bodies of different shapes, handed back as a string.
TEST_F(UploadTest, ContentAndNameFoundInTheRequestText) {
  // Holds a zero byte and CR LF characters among the 256 values, so a search or copy that stops at
  // a zero would return a short text.
  Bytes allBytes;
  for (int value = 0; value < 256; ++value) allBytes.push_back(static_cast<std::uint8_t>(value));
  const std::string b = "----QPTestBoundary7MA4YWxk";
  // Rows share one shape because all of them must succeed. The two long fields push the file part
  // beyond 32767 and 65535 characters, so a position held in 16 bits would miss it. In paths the
  // later of slash and backslash counts: C:\x\a/b.txt gives b.txt and /home/u/a\c.txt gives c.txt.
  struct Case {
    const char* what;
    Bytes body;
    std::wstring content;
    std::wstring clientName;
  } cases[] = {
      {"a Windows path", OneFile("C:\\My Files\\photo.jpg", BytesOf("JFIF")), L"JFIF", L"photo.jpg"},
      {"a bare name", OneFile("photo.jpg", BytesOf("JFIF")), L"JFIF", L"photo.jpg"},
      {"a slash after the last backslash", OneFile("C:\\x\\a/b.txt", BytesOf("b")), L"b", L"b.txt"},
      {"a backslash after the last slash", OneFile("/home/u/a\\c.txt", BytesOf("c")), L"c", L"c.txt"},
      {"a Unix path", OneFile("/home/user/pics/x.png", BytesOf("png")), L"png", L"x.png"},
      {"a share path", OneFile("\\\\server\\share\\doc.pdf", BytesOf("pdf")), L"pdf", L"doc.pdf"},
      {"an empty file", OneFile("empty.txt", Bytes{}), L"", L"empty.txt"},
      {"content of CR LF only", OneFile("crlf.txt", BytesOf("\r\n")), L"\r\n", L"crlf.txt"},
      {"content ending in CR LF", OneFile("lines.txt", BytesOf("one\r\ntwo\r\n")), L"one\r\ntwo\r\n", L"lines.txt"},
      {"content with lines like headers and delimiters",
       OneFile("tricky.txt", BytesOf("--other\r\n\r\nContent-Disposition: x; filename=\"y.txt\"\r\n\r\n--")),
       L"--other\r\n\r\nContent-Disposition: x; filename=\"y.txt\"\r\n\r\n--", L"tricky.txt"},
      {"every byte value", OneFile("bytes.bin", allBytes), AnsiTextOf(allBytes),
       L"bytes.bin"},
      {"a part without a content type", HandMade("Content-Disposition: form-data; name=\"f\"; filename=\"bare.txt\"", "bare"),
       L"bare", L"bare.txt"},
      {"more headers in the part",
       HandMade("Content-Disposition: form-data; name=\"f\"; filename=\"h.txt\"\r\nContent-Type: text/plain\r\nX-Extra: 1",
                "headed"),
       L"headed", L"h.txt"},
      {"fields before and after the file",
       MultipartBody().Field("before", "1").File("f", "mid.txt", BytesOf("middle")).Field("after", "2").Finish(),
       L"middle", L"mid.txt"},
      {"only the first file part is used",
       MultipartBody().File("f1", "first.txt", BytesOf("one")).File("f2", "second.txt", BytesOf("two")).Finish(),
       L"one", L"first.txt"},
      {"a field of 40000 characters before the file",
       MultipartBody().Field("long", std::string(40000, 'L')).File("f", "late.txt", BytesOf("after the long field")).Finish(),
       L"after the long field", L"late.txt"},
      {"a field of 70000 characters before the file",
       MultipartBody().Field("long", std::string(70000, 'L')).File("f", "later.txt", BytesOf("further on")).Finish(),
       L"further on", L"later.txt"},
      {"a short boundary", MultipartBody("x").File("f", "s.txt", BytesOf("short")).Finish(), L"short", L"s.txt"},
      {"a body cut short: the rest of the text",
       MultipartBody().File("f", "cut.txt", BytesOf("to the end")).Unfinished(), L"to the end", L"cut.txt"},
      {"cut short after CR LF: the CR LF is content",
       BytesOf("--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"cut.txt\"\r\n\r\nrest\r\n"),
       L"rest\r\n", L"cut.txt"},
      // The first filename= anywhere is taken, also inside an ordinary field's value; the content is
      // then that of the headers' end after it.
      {"filename= inside an earlier field's value",
       MultipartBody().Field("note", "filename=\"evil.txt\"").File("f", "real.txt", BytesOf("real content")).Finish(),
       L"real content", L"evil.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page(c.body, L"C:\\site\\pages\\receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    std::wstring content;
    EXPECT_EQ(L"", UploadAsString(upload.Get(), &content));
    EXPECT_EQ(c.content, content);
    EXPECT_EQ(c.clientName, TargetFileNameOf(upload.Get())) << "the client's name is kept as the target";
    // Kept although a string return writes nothing there, so the page can read the directory back
    // after either kind of call.
    EXPECT_EQ(L"C:\\site\\pages\\", TargetPathOf(upload.Get())) << "the page's directory is kept as the path";
  }
}

// The bodies of the clients of today, one row for each shape: the file's name is read on its own
// header line (filename= quoted or bare, filename* beside it) and never from the content after it;
// a field is found whatever header lines its part has, and with a bare name.
TEST_F(UploadTest, ClientsOfTodayGiveTheirNamesAndFields) {
  // Unlike the boundary strings in the tests above, this one already includes the two leading
  // hyphens, so it serves as a whole delimiter; adding "--" after it makes the closing one.
  const std::string b = "--" + MultipartBody().Boundary();
  // A text field as httpmime writes it, and one as .NET's MultipartFormDataContent does.
  const std::string fields =
      b + "\r\nContent-Disposition: form-data; name=\"comment\"\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\nfrom httpmime\r\n" +
      b + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; name=title\r\n\r\nfrom .NET\r\n";
  // Puts the two text fields ahead of the file part, so the file's name must be found past other
  // headers, and the fields must be readable in every row. The argument is a whole
  // Content-Disposition line without its CR LF.
  auto body = [&](const std::string& disposition, const std::string& content) {
    return BytesOf(fields + b + "\r\n" + disposition + "\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n" + b +
                   "--\r\n");
  };
  // A search for the name's closing quote that ran past its header line would find this one. With
  // the name's own quote left open, the row must therefore give the no-file fragment and not a
  // name made of headers and content.
  const std::string tricky = "AB\\CD\"\r\nEF";  // a backslash, then a quote ending a line
  struct Case {
    const char* what;
    Bytes body;
    std::wstring result;
    // In refused rows this is the placeholder UploadAsString gives back when the holder received
    // no string.
    std::wstring content;
    // filename* wins over filename when both are sent: photo.jpg beside other.jpg gives other.jpg.
    // Its percent codes are UTF-8 bytes, so %C3%AB becomes the single character U+00EB, and
    // %E6%97%A5 becomes U+65E5.
    std::wstring clientName;
  } cases[] = {
      {".NET, bare values", body("Content-Disposition: form-data; name=photo; filename=photo.jpg; filename*=utf-8''photo.jpg", tricky),
       L"", WideOf(tricky), L"photo.jpg"},
      {".NET, an encoded word and filename*",
       body("Content-Disposition: form-data; name=upload; filename=\"=?utf-8?B?Wm/DqyDml6Xmnmwg8J+YgC5qcGc=?=\"; "
            "filename*=utf-8''Zo%C3%AB%20%E6%97%A5%E6%9C%AC.jpg",
            tricky),
       L"", WideOf(tricky), L"Zo\u00eb \u65e5\u672c.jpg"},
      {"an unquoted name", body("Content-Disposition: form-data; name=\"f\"; filename=photo.jpg", tricky), L"",
       WideOf(tricky), L"photo.jpg"},
      {"filename followed by filename*",
       body("Content-Disposition: form-data; name=\"f\"; filename=\"photo.jpg\"; filename*=utf-8''other.jpg", tricky), L"",
       WideOf(tricky), L"other.jpg"},
      {"an unquoted path", body("Content-Disposition: form-data; name=f; filename=C:\\dir\\a.txt; size=3", "abc"), L"",
       L"abc", L"a.txt"},
      {"content holding a quote and CR LF, the name's quote left open",
       body("Content-Disposition: form-data; name=\"f\"; filename=\"photo.jpg", tricky), kNoFile, L"<no text>", L""},
      {"a browser's body", body("Content-Disposition: form-data; name=\"f\"; filename=\"C:\\x\\b&w.jpg\"", tricky), L"",
       WideOf(tricky), L"b&w.jpg"},
      // A name that ends its line runs to the line's last quote, as it always has, the quote and ;
      // inside it shown escaped in the refusal.
      {"a browser's name holding a quote and ;", body("Content-Disposition: form-data; name=\"f\"; filename=\"C:\\x\\a\";b.txt\"", tricky),
       ErrorFragment(L"The uploaded file&#39;s name &quot;a&quot;;b.txt&quot; is not a plain file name and cannot be stored under it"),
       L"<no text>", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page(c.body, L"C:\\site\\receive.asp");
    ComPtr<_UploadFile> upload = page.StartUpload();
    std::wstring content;
    EXPECT_EQ(c.result, UploadAsString(upload.Get(), &content));
    EXPECT_EQ(c.content, content);
    EXPECT_EQ(c.clientName, TargetFileNameOf(upload.Get()));
    // TITLE finds the field sent as title, so letter case does not matter. The names f and photo
    // give an empty text both where the file part carries that name and where no part does. The
    // fields are asked for in refused rows too, since a refusal keeps the captured text. Each
    // literal in a pair becomes a const wchar_t*, which gives the pairs the one type the list
    // needs.
    for (const auto& [name, value] : {std::pair{L"comment", L"from httpmime"}, std::pair{L"TITLE", L"from .NET"},
                                      std::pair{L"f", L""}, std::pair{L"photo", L""}}) {
      comframe::Variant field = OwnedText(name), result;
      ASSERT_EQ(S_OK, upload->RequestField(field.Get(), result.Get())) << name;
      ASSERT_EQ(VT_BSTR, V_VT(result.Get()));
      EXPECT_EQ(value, Text(V_BSTR(result.Get()))) << name;
    }
  }
}

// CR LF lines before the first delimiter (some clients send one on every body) leave the stored
// file whole; other text there is refused rather than cut at a guess.
TEST_F(UploadTest, PreambleBeforeTheFirstDelimiterIsStoredWhole) {
  Bytes large;
  // Values repeat differently in each block of 256: block 0 starts 0, 7, 14, and block 1 starts at
  // 256 * 7 + 1 = 1793, which is 1 as a byte. As 7 is odd, a block holds every byte value once,
  // and a piece that is lost, doubled or shifted shows up in the comparison.
  for (int i = 0; i < 65536; ++i) large.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  struct Case {
    const char* what;
    std::string preamble;
    // The short ones end in CR or LF directly before the CR LF that belongs to the delimiter.
    // Content end\r is thus followed by \r\n, and a cut placed one byte off would lose that CR or
    // keep one too many.
    Bytes content;
    bool stored;  // otherwise the no-file fragment, and no file
  } cases[] = {
      {"no preamble", "", large, true},
      {"one CR LF", "\r\n", large, true},
      {"two CR LFs", "\r\n\r\n", BytesOf("two"), true},
      {"content ending in CR", "\r\n", BytesOf("end\r"), true},
      {"content ending in CR CR", "\r\n", BytesOf("end\r\r"), true},
      {"content ending in LF", "\r\n", BytesOf("end\n"), true},
      {"a text preamble", "preamble\r\n", BytesOf("text"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes body = BytesOf(c.preamble);
    const Bytes part = OneFile("C:\\in\\a.bin", c.content);
    // Only the front of the body changes; the delimiters and the part stay as OneFile made them,
    // so a row tests nothing but the shift that the preamble causes.
    body.insert(body.end(), part.begin(), part.end());
    PageInDirectory page(body);
    ComPtr<_UploadFile> upload = page.page.StartUpload();
    // Both arguments missing means storing to disk, which lets the bytes be compared without any
    // conversion to text.
    comframe::Variant asString = Owned(MissingVariant()), holder = Owned(MissingVariant());
    EXPECT_EQ(c.stored ? L"" : kNoFile, UploadWith(upload.Get(), asString.Get(), holder.Get()));
    if (c.stored) {
      EXPECT_EQ(c.content, ReadFileBytes(page.Dir() + L"a.bin"));
    } else {
      EXPECT_TRUE(page.Files().empty());
    }
  }
}

TEST_F(UploadTest, TargetPathDefaultsToTheDirectoryOfThePage) {
  struct Case {
    std::wstring pathTranslated;
    std::wstring setByPage;  // TargetPath put before the call when not empty
    std::wstring targetPath;
  } cases[] = {
      {L"C:\\inetpub\\wwwroot\\upload\\receive.asp", L"", L"C:\\inetpub\\wwwroot\\upload\\"},
      {L"C:\\receive.asp", L"", L"C:\\"},
      {L"D:\\a b\\c.d\\page.asp", L"", L"D:\\a b\\c.d\\"},
      {L"C:\\inetpub\\wwwroot\\receive.asp", L"D:\\uploads", L"D:\\uploads\\"},
      {L"C:\\inetpub\\wwwroot\\receive.asp", L"D:\\uploads\\", L"D:\\uploads\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pathTranslated) + " " + ::testing::PrintToString(c.setByPage));
    Page page(OneFile("a.txt", BytesOf("x")), c.pathTranslated);
    ComPtr<_UploadFile> upload = page.StartUpload();
    if (!c.setByPage.empty()) SetText(upload.Get(), &_UploadFile::put_TargetPath, c.setByPage);
    std::wstring content;
    // A string return settles the path as well but does not write to it, so the drives and
    // directories in the table need not exist.
    EXPECT_EQ(L"", UploadAsString(upload.Get(), &content));
    EXPECT_EQ(c.targetPath, TargetPathOf(upload.Get()));
  }
}

}  // namespace
