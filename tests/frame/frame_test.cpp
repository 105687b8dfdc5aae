// The in-process server protocol: interfaces answered, the class object, unloading, the
// reference that every method holds on its object, and errors through the virtual table.
#include <functional>

#include "QPUploadForm.h"
#include "asp_objects.h"
#include "com_test.h"
#include "comframe/ownership.h"
#include "page.h"

#include <comsvcs.h>

namespace {

using namespace testing_support;

// Not in any import library.
constexpr IID kObjectControl = {0x51372AEC, 0xCAE7, 0x11CF, {0xBE, 0x81, 0x00, 0xAA, 0x00, 0xA2, 0xFA, 0x25}};
// A second identifier for the same object. The tests below expect it to be answered with the very
// pointer of _UploadFile and to count as an interface with error information.
constexpr IID kEarlierUploadFile = {0x24B84B04, 0x09CD, 0x4C06, {0xA2, 0x07, 0x51, 0xCC, 0xCA, 0x62, 0x45, 0xFE}};

// Loads the library registered for a class and calls its exports directly, so a test reads the
// answer of DllCanUnloadNow itself and decides when objects and locks come and go. Declare a
// Library before the pointers to what it creates: locals are destroyed in reverse order, and a
// pointer released after the library was freed would call into unloaded code.
class Library {
 public:
  // A failed load does not throw; it leaves Module() null, so assert on Module() before calling an
  // export.
  explicit Library(REFCLSID clsid = CLSID_UploadFile) : module_(LoadLibraryW(RegisteredLibraryPath(clsid).c_str())) {}
  HMODULE Module() const { return module_.Get(); }
  // F must match the export exactly, calling convention included, since nothing checks the cast. A
  // name the library does not export gives a null pointer.
  template <class F>
  F Export(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_.Get(), name)));
  }
  // S_OK means that nothing holds the library; S_FALSE means that an object or a lock still does.
  HRESULT CanUnloadNow() const { return Export<HRESULT(WINAPI*)()>("DllCanUnloadNow")(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    return Export<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>("DllGetClassObject")(clsid, iid, out);
  }

 private:
  comframe::UniqueLibrary module_;
};

class FrameTest : public ComTest {};

TEST_F(FrameTest, AnswersItsInterfacesAndRefusesOthers) {
  ComPtr<_UploadFile> object = NewUploadFile();
  ASSERT_TRUE(object);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, object.As(&identity));
  struct Case {
    const char* name;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"_UploadFile", IID__UploadFile, S_OK},
      {"earlier _UploadFile", kEarlierUploadFile, S_OK},
      {"ISupportErrorInfo", IID_ISupportErrorInfo, S_OK},
      {"ObjectControl", kObjectControl, E_NOINTERFACE},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
      {"IStringAccumulator", IID_IStringAccumulator, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value, so that the null expected after a refusal can only have been
    // written by QueryInterface.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, object->QueryInterface(c.iid, &out)) << c.name;
    if (c.expected == S_OK) {
      // Each success hands over a counted reference. Every interface begins with the IUnknown
      // methods, so this cast serves for any of them.
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(nullptr, out) << c.name;
    }
  }
  ComPtr<IUnknown> earlier;
  // Asked for by the raw identifier, because no C++ type carries it and the IID_PPV_ARGS form
  // would request IUnknown instead.
  ASSERT_EQ(S_OK, object->QueryInterface(kEarlierUploadFile, reinterpret_cast<void**>(earlier.GetAddressOf())));
  EXPECT_EQ(static_cast<IUnknown*>(object.Get()), earlier.Get()) << "the earlier identifier gives _UploadFile";
  // COM's identity rule: a request for IUnknown gives the same pointer whichever interface it
  // starts from, here once from _UploadFile and once from the earlier identifier.
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, earlier.As(&again));
  EXPECT_EQ(identity.Get(), again.Get());
}

TEST_F(FrameTest, ClassObjectServesOnlyTheLibrarysClasses) {
  Library library;
  ASSERT_TRUE(library.Module());
  void* out = reinterpret_cast<void*>(1);
  // IID_IDispatch stands here as a class identifier that the library does not have.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, library.GetClassObject(IID_IDispatch, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, library.GetClassObject(CLSID_UploadFile, IID_IClassFactory,
                                         reinterpret_cast<void**>(factory.GetAddressOf())));
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(S_OK, library.GetClassObject(CLSID_UploadFile, IID_PPV_ARGS(unknown.GetAddressOf())));

  // A failed interface request leaves no object behind.
  out = reinterpret_cast<void*>(1);
  // The class object is fine and only the interface is refused, so an object made before the
  // refusal has to be destroyed again. The CanUnloadNow check below would answer S_FALSE if it
  // were still alive.
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, kObjectControl, &out));
  EXPECT_EQ(nullptr, out);
  // factory and unknown are both still held here, so S_OK also shows that references to the class
  // object do not keep the library loaded; objects and LockServer do.
  EXPECT_EQ(S_OK, library.CanUnloadNow());
  // IID_IUnknown is the one interface an aggregating caller may ask for, so the refusal comes from
  // the outer object and not from the interface.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(unknown.Get(), IID_IUnknown, &out));
}

// Every library, from the same frame.
TEST_F(FrameTest, CanUnloadOnlyWithoutObjectsAndLocks) {
  // Each row pairs a class with its main interface, through which the object is created. The
  // sequence starts from nothing held, then adds and removes one object, then one lock, so each
  // S_FALSE has a single cause.
  struct Case {
    const char* name;
    const CLSID& clsid;
    const IID& dual;
  } cases[] = {{"UploadFile", CLSID_UploadFile, IID__UploadFile},
               {"GetUploadedFile", CLSID_GetUploadedFile, IID__GetUploadedFile},
               {"Form", CLSID_Form, IID_IUploadForm}};
  for (const Case& c : cases) {
    Library library(c.clsid);
    ASSERT_TRUE(library.Module()) << c.name;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, library.GetClassObject(IID_IDispatch, IID_IClassFactory, &out)) << c.name;
    EXPECT_EQ(nullptr, out);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, library.GetClassObject(c.clsid, IID_PPV_ARGS(factory.GetAddressOf())));
    EXPECT_EQ(S_OK, library.CanUnloadNow()) << c.name;

    // Holds the pointer of the class's own interface as a plain IUnknown, which is enough because
    // the test only releases it.
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, c.dual, reinterpret_cast<void**>(object.GetAddressOf())));
    EXPECT_EQ(S_FALSE, library.CanUnloadNow()) << c.name;
    object.Reset();
    EXPECT_EQ(S_OK, library.CanUnloadNow()) << c.name;

    // The object is gone by now, so the lock alone must give S_FALSE. Each TRUE needs its FALSE,
    // or the count stays up for later checks in this process.
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, library.CanUnloadNow()) << c.name;
    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, library.CanUnloadNow()) << c.name;
  }
}

// The form hands out collections and files that outlive it: each keeps the library loaded.
TEST_F(FrameTest, FormsObjectsEachKeepTheLibraryLoaded) {
  Library library(CLSID_Form);
  ASSERT_TRUE(library.Module());
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, library.GetClassObject(CLSID_Form, IID_PPV_ARGS(factory.GetAddressOf())));
  const char boundary[] = "----FrameTestBoundary";
  host::HostSettings settings;
  // The boundary must be the same text as in CONTENT_TYPE below, since that header is how the form
  // learns where the parts of the body begin.
  settings.body = MultipartBody(boundary).Field("a", "b").File("f", "x.txt", BytesOf("xyz")).Finish();
  settings.consumeBody = true;
  settings.serverVariables[L"CONTENT_TYPE"] = L"multipart/form-data; boundary=----FrameTestBoundary";
  host::HostContext page = host::MakeContext(std::move(settings));

  ComPtr<IUploadForm> form;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUploadForm, reinterpret_cast<void**>(form.GetAddressOf())));
  ASSERT_EQ(S_OK, form->OnStartPage(page.context.Get()));
  ASSERT_EQ(S_OK, form->Read());
  // With the argument missing, Files and Fields answer the whole collection as an object in the
  // VARIANT, not one entry of it.
  VARIANT missing = MissingVariant(), files, fields;
  ASSERT_EQ(S_OK, form->Files(missing, &files));
  ASSERT_EQ(S_OK, form->Fields(missing, &fields));
  ASSERT_EQ(VT_DISPATCH, V_VT(&files));
  ASSERT_EQ(VT_DISPATCH, V_VT(&fields));
  ComPtr<IFormFiles> fileList;
  ASSERT_EQ(S_OK, V_DISPATCH(&files)->QueryInterface(IID_IFormFiles, reinterpret_cast<void**>(fileList.GetAddressOf())));
  // Gives up the VARIANT's reference, so that fileList is the only one left on the file collection
  // and its Reset further down really ends it.
  VariantClear(&files);
  comframe::Variant first(1L);
  // A raw pointer, released by hand as the last step. Three things outlive the form: the file
  // collection, the field collection and this file. Dropping them one at a time shows that each
  // alone is enough to hold the library.
  IDispatch* file = nullptr;
  ASSERT_EQ(S_OK, fileList->Item(*first.Get(), &file));

  EXPECT_EQ(S_OK, form->OnEndPage());
  form.Reset();
  EXPECT_EQ(S_FALSE, library.CanUnloadNow()) << "the collections and the file";
  fileList.Reset();
  EXPECT_EQ(S_FALSE, library.CanUnloadNow()) << "the fields and the file";
  VariantClear(&fields);
  EXPECT_EQ(S_FALSE, library.CanUnloadNow()) << "the file";
  file->Release();
  EXPECT_EQ(S_OK, library.CanUnloadNow()) << "nothing";
}

// Each capture makes a string accumulator of its own for the request text; whichever way the
// object is used (the text built for a field or for content handed back, or never needed for a file
// stored, or a second capture in its place), nothing of the library outlives the object.
TEST_F(FrameTest, EveryCaptureReleasesItsAccumulator) {
  // Loading a library that the process already has gives the same module, so CanUnloadNow here
  // also answers for objects created by other means than this Library.
  Library library;
  ASSERT_TRUE(library.Module());
  TempDirectory directory;
  const Bytes body = MultipartBody().Field("a", "b").File("f", "a.txt", BytesOf("x")).Finish();
  auto field = [](_UploadFile* upload) {
    comframe::Variant name = OwnedText(L"a"), value;
    EXPECT_EQ(S_OK, upload->RequestField(name.Get(), value.Get()));
  };
  const struct {
    const char* what;
    std::function<void(_UploadFile*)> use;
  } cases[] = {
      {"captured only", [](_UploadFile* upload) { EXPECT_EQ(L"", CallInitialise(upload)); }},
      {"a field", field},
      {"content as a string",
       [](_UploadFile* upload) {
         comframe::Variant content;
         EXPECT_EQ(L"", CallUpload(upload, true, content.Get()));
       }},
      {"a file stored", [](_UploadFile* upload) { EXPECT_EQ(L"", CallUpload(upload)); }},
      {"captured twice, then a field",
       [&](_UploadFile* upload) {
         EXPECT_EQ(L"", CallInitialise(upload));
         EXPECT_EQ(L"", CallInitialise(upload));
         field(upload);
       }},
  };
  for (const auto& c : cases) {
    {
      // The inner scope ends before the check. The object is released first and then its page,
      // because upload is declared after page.
      Page page(body, directory.Path() + L"receive.asp");
      ComPtr<_UploadFile> upload = page.StartUpload();
      c.use(upload.Get());
    }
    EXPECT_EQ(S_OK, library.CanUnloadNow()) << c.what;
  }
}

TEST_F(FrameTest, NewObjectHoldsTheCreationDefaults) {
  ComPtr<_UploadFile> object = NewUploadFile();
  // Not zero, so the zero read back must come from the getter.
  LONG size = 99;
  ASSERT_EQ(S_OK, object->get_MaxFileSize(&size));
  EXPECT_EQ(0, size);
  using Getter = HRESULT (STDMETHODCALLTYPE _UploadFile::*)(BSTR*);
  // Pointers to members let one loop cover the three text properties. A new object must answer an
  // empty text for each.
  for (Getter get : {&_UploadFile::get_TargetPath, &_UploadFile::get_TargetFileName, &_UploadFile::get_FileFormField}) {
    comframe::Variant variable = OwnedText(L"x");  // a value the getter must write over
    ASSERT_EQ(S_OK, (object.Get()->*get)(&V_BSTR(variable.Get())));
    EXPECT_EQ(L"", Text(V_BSTR(variable.Get())));
  }
}

// An item whose text form is asked for drops the caller's last reference to the object that asks.
class ReleasingItem : public IDispatch {
 public:
  // Takes over the caller's reference without adding one; the Release in Invoke is the one the
  // caller would otherwise have made.
  explicit ReleasingItem(IUnknown* victim) : victim_(victim) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Only counts. The item lives on the test's stack, so reaching zero must not delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    // Answers only the default member, and only when a result is wanted, which is how an object is
    // turned into its text.
    if (id != DISPID_VALUE || !result) return DISP_E_MEMBERNOTFOUND;
    // The pointer is cleared before the release, so a second request for the text cannot release
    // the object again.
    if (victim_) std::exchange(victim_, nullptr)->Release();
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocString(L"gif");
    return S_OK;
  }

 private:
  IUnknown* victim_;
  ULONG references_ = 1;
};

TEST_F(FrameTest, MethodCompletesWhenItsCallerDropsTheLastReferenceMidCall) {
  Library library;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, library.GetClassObject(CLSID_UploadFile, IID_IClassFactory,
                                         reinterpret_cast<void**>(factory.GetAddressOf())));
  // Raw, because item gives this reference away during the call. A ComPtr would release it a
  // second time, and the pointer must not be used after the call.
  _UploadFile* object = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID__UploadFile, reinterpret_cast<void**>(&object)));
  ReleasingItem item(object);

  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_DISPATCH;
  V_DISPATCH(&value) = &item;
  item.AddRef();  // the array's
  comframe::Variant items = Owned(ArrayVariant({value}));

  // The object's last outside reference goes mid-call.
  EXPECT_EQ(S_OK, object->AcceptableExtensions(&V_ARRAY(items.Get())));
  // The destroyed object cannot be asked, so the library is: S_OK means that no object is left,
  // hence that the method's own reference was the last and was dropped on return.
  EXPECT_EQ(S_OK, library.CanUnloadNow()) << "destroyed once the method returned";
}

TEST_F(FrameTest, ErrorsLeaveThroughTheVirtualTableWithAnErrorObject) {
  ComPtr<_UploadFile> object = NewUploadFile();
  ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, object.As(&support));
  // Both identifiers of the class's interface are listed as giving error information; plain
  // IDispatch is not.
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID__UploadFile));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(kEarlierUploadFile));
  EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));

  // Without a page there is no Request object: the field lookup raises its own error.
  comframe::Variant name(std::u16string_view(u"a")), value;
  // The low word of the HRESULT is the error number: 0x7531 is 30001, the number that also opens
  // the description below. The 91 after it is the number of "Object required", seen as 0x800A005B
  // in the start page tests.
  EXPECT_EQ(static_cast<HRESULT>(0x800A7531), object->RequestField(name.Get(), value.Get()));
  EXPECT_EQ(VT_EMPTY, V_VT(value.Get()));
  // A thread has a single error object, so it is read before another call can replace it.
  ThreadError error = TakeThreadError();
  ASSERT_TRUE(error.present);
  EXPECT_EQ(L"QPUploadFile", error.source);
  EXPECT_EQ(L"30001:91:Object required", error.description);
  EXPECT_TRUE(IsEqualGUID(IID__UploadFile, error.guid));

  // A standard error carries the class's own source.
  comframe::Variant items = Owned(ArrayVariant({NullVariant()}));
  // 0x5E is 94, the number of "Invalid use of Null", raised here by the Null element in the array.
  EXPECT_EQ(static_cast<HRESULT>(0x800A005E), object->UnacceptableExtensions(&V_ARRAY(items.Get())));
  error = TakeThreadError();
  EXPECT_EQ(L"QPZUVOdioadFile.UploadFile", error.source);
  EXPECT_EQ(L"Invalid use of Null", error.description);
}

TEST_F(FrameTest, TargetPathPutAppendsOnlyAMissingBackslash) {
  struct Case {
    std::vector<const wchar_t*> puts;
    const wchar_t* reads;
  } cases[] = {
      {{L"C:\\upload"}, L"C:\\upload\\"},
      {{L"C:\\upload\\"}, L"C:\\upload\\"},
      {{L"\\"}, L"\\"},
      {{L"/var/files/"}, L"/var/files/\\"},
      {{L""}, L""},
      {{L"C:\\upload", L""}, L"C:\\upload\\"},
      {{L"  d:\\Mixed Case "}, L"  d:\\Mixed Case \\"},
  };
  for (const Case& c : cases) {
    // A new object for each case, because a path put earlier stays and would show through an empty
    // put.
    ComPtr<_UploadFile> object = NewUploadFile();
    for (const wchar_t* put : c.puts) {
      comframe::Variant input = OwnedText(put);
      ASSERT_EQ(S_OK, object->put_TargetPath(&V_BSTR(input.Get())));
    }
    comframe::Bstr text;
    ASSERT_EQ(S_OK, object->get_TargetPath(text.Put()));
    EXPECT_EQ(c.reads, Text(text.Get()));
  }
}

TEST_F(FrameTest, PropertiesStoreWhatIsPut) {
  ComPtr<_UploadFile> object = NewUploadFile();
  // Any LONG is stored as given, negative ones and the largest included; the property itself does
  // not limit the range.
  for (LONG size : {-1L, 0L, 10L, 2147483647L}) {
    ASSERT_EQ(S_OK, object->put_MaxFileSize(&size));
    LONG read = 0;
    ASSERT_EQ(S_OK, object->get_MaxFileSize(&read));
    EXPECT_EQ(size, read);
  }
  comframe::Variant name = OwnedText(L" Photo.JPG ");
  ASSERT_EQ(S_OK, object->put_TargetFileName(&V_BSTR(name.Get())));
  ASSERT_EQ(S_OK, object->put_FileFormField(&V_BSTR(name.Get())));
  comframe::Bstr read;
  ASSERT_EQ(S_OK, object->get_TargetFileName(read.Put()));
  EXPECT_EQ(L" Photo.JPG ", Text(read.Get()));
  ASSERT_EQ(S_OK, object->get_FileFormField(read.Put()));
  EXPECT_EQ(L" Photo.JPG ", Text(read.Get()));
  // A null BSTR is COM's other form of the empty string. Unlike TargetPath, this property takes an
  // empty put and loses its earlier text.
  BSTR empty = nullptr;
  ASSERT_EQ(S_OK, object->put_TargetFileName(&empty));
  ASSERT_EQ(S_OK, object->get_TargetFileName(read.Put()));
  EXPECT_EQ(L"", Text(read.Get()));
}

class StartPageTest : public ComTest {};

// A locked array cannot be destroyed: every access ends with its unlock, also that of an array
// with no data allocated, which answers a null pointer.
TEST(ArrayAccessTest, LeavesEveryArrayUnlocked) {
  SAFEARRAY* withData = SafeArrayCreateVector(VT_UI1, 0, 3);
  SAFEARRAY* withoutData = nullptr;
  // Allocates the descriptor alone, with no data behind it. It knows no element type either, so
  // the element size is set by hand.
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &withoutData), S_OK);
  withoutData->cbElements = 1;
  for (SAFEARRAY* array : {withData, withoutData}) {
    ASSERT_NE(array, nullptr);
    { comframe::ArrayAccess access(array); }
    // SafeArrayDestroy refuses an array whose lock count is not zero, so S_OK proves that the
    // access above took its lock back in both cases.
    EXPECT_EQ(SafeArrayDestroy(array), S_OK) << (array == withData ? "with data" : "without data");
  }
}

TEST_F(StartPageTest, KeepsTheHostObjectsAndReleasesThemForNewOnes) {
  // Declared before upload, so both pages outlive the object that keeps references to their
  // context, request and response.
  Page first(Bytes{}), second(Bytes{});
  ComPtr<_UploadFile> upload = NewUploadFile();
  IDispatch* context = first.Context();
  ASSERT_EQ(S_OK, upload->OnStartPage(&context));
  EXPECT_EQ(1, first.ContextReferences());
  EXPECT_EQ(1, first.RequestReferences());
  EXPECT_EQ(1, first.ResponseReferences());

  // No OnEndPage comes between the two calls: OnStartPage itself must let go of the first page's
  // three objects when it stores the second's.
  context = second.Context();
  ASSERT_EQ(S_OK, upload->OnStartPage(&context));
  EXPECT_EQ(0, first.ContextReferences()) << "the first context is released";
  EXPECT_EQ(0, first.RequestReferences());
  EXPECT_EQ(0, first.ResponseReferences());
  EXPECT_EQ(1, second.RequestReferences());

  upload.Reset();
  EXPECT_EQ(0, second.ContextReferences()) << "destruction releases the host objects";
  EXPECT_EQ(0, second.RequestReferences());
  EXPECT_EQ(0, second.ResponseReferences());
}

TEST_F(StartPageTest, RefusesAMissingContextAndAnObjectThatIsNoRequest) {
  ComPtr<_UploadFile> upload = NewUploadFile();
  IDispatch* none = nullptr;
  // The low word 0x5B is 91, "Object required"; 0x0D in the second half is 13, "Type mismatch".
  EXPECT_EQ(static_cast<HRESULT>(0x800A005B), upload->OnStartPage(&none));
  EXPECT_EQ(L"Object required", TakeThreadError().description);

  PageSettings settings;
  // The context is valid here and only its Request object lacks the interface, so the call fails
  // after the context has been stored.
  settings.requestWithoutInterface = true;
  Page page(settings);
  IDispatch* context = page.Context();
  EXPECT_EQ(static_cast<HRESULT>(0x800A000D), upload->OnStartPage(&context));
  EXPECT_EQ(L"Type mismatch", TakeThreadError().description);
  EXPECT_EQ(1, page.ContextReferences()) << "the context stored before the failing step stays";
  EXPECT_EQ(L"91:Object required", CallInitialise(upload.Get())) << "no Request object was stored";
}

// A host may load and free a library again and again (COM frees unused libraries when an
// apartment ends). Each round must leave nothing behind that adds up: the process goes on working.
TEST_F(FrameTest, LoadingAndFreeingTheLibrariesOverAndOverLeavesTheProcessWorking) {
  // Two libraries in each round make 3000 loads and frees in one process, enough for a small
  // leftover per round to add up.
  for (int round = 0; round < 1500; ++round) {
    for (const CLSID* clsid : {&CLSID_UploadFile, &CLSID_GetUploadedFile}) {
      // Declared first in the round, so it is freed last, after the object and the class object
      // have been released.
      Library library(*clsid);
      ASSERT_TRUE(library.Module()) << "round " << round;
      ComPtr<IClassFactory> factory;
      ASSERT_EQ(S_OK, library.GetClassObject(*clsid, IID_PPV_ARGS(factory.GetAddressOf())))
          << "round " << round;
      ComPtr<IDispatch> object;
      ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(object.GetAddressOf())));
      // A member that fails raises inside the library and leaves with an error object.
      DISPID id = 0;
      // GetIDsOfNames takes names that are not const, though it only reads them; hence the cast.
      LPOLESTR name = const_cast<LPOLESTR>(*clsid == CLSID_UploadFile ? L"RequestField" : L"GetUploadFile");
      ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
      // Calls the member without its arguments, which is what makes it fail.
      DISPPARAMS none{};
      Exception exception;
      EXPECT_NE(S_OK, object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, &exception,
                                     nullptr));
    }
  }
}

}  // namespace
