// Dispatch served from the embedded type library: names in any case, the type library's own
// description of _UploadFile, by-reference parameters given values, parameter arrays, optional
// arguments, and errors as exceptions.
#include "com_test.h"
#include "comframe/ownership.h"
#include "page.h"

#include <functional>
#include <map>

namespace {

using namespace testing_support;

// Looked up in the type library below, where it must name a hidden alias, not an interface.
constexpr IID kEarlierUploadFile = {0x24B84B04, 0x09CD, 0x4C06, {0xA2, 0x07, 0x51, 0xCC, 0xCA, 0x62, 0x45, 0xFE}};

class DispatchTest : public ComTest {
 protected:
  // No page is attached, so an object from here has no context until OnStartPage; calls that need
  // one fail with Object required.
  ComPtr<IDispatch> NewDispatch() {
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(S_OK, NewUploadFile().As(&dispatch));
    return dispatch;
  }
  std::wstring ReadText(IDispatch* object, const wchar_t* name) {
    comframe::Variant result;
    EXPECT_EQ(S_OK, InvokeByName(object, name, DISPATCH_PROPERTYGET, {}, result.Put())) << name;
    return TextOf(*result.Get());
  }
};

TEST_F(DispatchTest, ResolvesEveryMemberNameInAnyLetterCase) {
  ComPtr<IDispatch> object = NewDispatch();
  const wchar_t* names[] = {L"OnStartPage",   L"UploadFile",     L"AcceptableExtensions", L"UnacceptableExtensions",
                            L"MaxFileSize",   L"TargetPath",     L"FileFormField",        L"TargetFileName",
                            L"RequestField",  L"Initialise"};
  // Maps each identifier to the name that took it. emplace refuses a second name for the same
  // identifier, and the message then shows the first.
  std::map<DISPID, std::wstring> seen;
  for (const wchar_t* name : names) {
    std::wstring lower(name), upper(name);
    for (auto& c : lower) c = towlower(c);
    for (auto& c : upper) c = towupper(c);
    DISPID ids[3] = {};
    const wchar_t* forms[] = {name, lower.c_str(), upper.c_str()};
    for (int i = 0; i < 3; ++i) {
      // GetIDsOfNames takes pointers to non-const text but only reads it, so the cast changes
      // nothing.
      LPOLESTR one[] = {const_cast<LPOLESTR>(forms[i])};
      ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, one, 1, LOCALE_USER_DEFAULT, &ids[i])) << forms[i];
    }
    EXPECT_EQ(ids[0], ids[1]) << name;
    EXPECT_EQ(ids[0], ids[2]) << name;
    // Identifier 0 would make the member answer a call on the object itself, as in object(x).
    EXPECT_NE(DISPID_VALUE, ids[0]) << name << " must not be the default member";
    EXPECT_TRUE(seen.emplace(ids[0], name).second) << name << " shares an identifier with " << seen[ids[0]];
  }
  DISPID id = 0;
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"CheckExtension")};
  EXPECT_EQ(DISP_E_UNKNOWNNAME, object->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id));
}

TEST_F(DispatchTest, DescribesUploadFileFromTheEmbeddedTypeLibrary) {
  ComPtr<ITypeLib> library;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry as it
  // is.
  ASSERT_EQ(S_OK, LoadTypeLibEx(RegisteredLibraryPath(CLSID_UploadFile).c_str(), REGKIND_NONE, library.GetAddressOf()));
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
  EXPECT_EQ(6, attributes->wMajorVerNum);
  EXPECT_EQ(1, attributes->wMinorVerNum);
  EXPECT_EQ(0u, attributes->lcid);
  EXPECT_TRUE(IsEqualGUID(LIBID_QPZUVOdioadFile, attributes->guid));
  library->ReleaseTLibAttr(attributes);
  comframe::Bstr name;
  // -1 asks for the documentation of the library itself, not of one of its types.
  ASSERT_EQ(S_OK, library->GetDocumentation(-1, name.Put(), nullptr, nullptr, nullptr));
  EXPECT_EQ(L"QPZUVOdioadFile", Text(name.Get()));

  // The interface part of the dual interface, in the order of its virtual table.
  ComPtr<ITypeInfo> dispatchInfo, info;
  ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID__UploadFile, dispatchInfo.GetAddressOf()));
  TYPEATTR* type = nullptr;
  ASSERT_EQ(S_OK, dispatchInfo->GetTypeAttr(&type));
  // Copied out, since type must not be read after ReleaseTypeAttr.
  WORD flags = type->wTypeFlags;
  dispatchInfo->ReleaseTypeAttr(type);
  EXPECT_TRUE(flags & TYPEFLAG_FDUAL);
  EXPECT_TRUE(flags & TYPEFLAG_FHIDDEN);
  EXPECT_TRUE(flags & TYPEFLAG_FNONEXTENSIBLE);
  HREFTYPE reference = 0;
  // For a dual interface the library hands out the dispatch view. Index -1 refers from there to
  // the interface view, the one whose functions lie in virtual table order and have no IDispatch
  // members in front.
  ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeOfImplType(-1, &reference));
  ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeInfo(reference, info.GetAddressOf()));
  ASSERT_EQ(S_OK, info->GetTypeAttr(&type));
  EXPECT_EQ(TKIND_INTERFACE, type->typekind);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  info->ReleaseTypeAttr(type);
  // The position in this table is the index passed to GetFuncDesc, so rows must stay in virtual
  // table order; that is why the get and the put of TargetPath stand apart.
  struct Member {
    const wchar_t* name;
    INVOKEKIND kind;
    std::vector<const wchar_t*> parameters;
  } members[] = {
      {L"OnStartPage", INVOKE_FUNC, {L"PassedScriptingContext"}},
      {L"UploadFile", INVOKE_FUNC, {L"vReturnAsString", L"vReturnString"}},
      {L"AcceptableExtensions", INVOKE_FUNC, {L"ParamFileExtentionList"}},
      {L"UnacceptableExtensions", INVOKE_FUNC, {L"ParamFileExtentionList"}},
      {L"MaxFileSize", INVOKE_PROPERTYGET, {}},
      {L"MaxFileSize", INVOKE_PROPERTYPUT, {L"MaximumBytes"}},
      {L"TargetPath", INVOKE_PROPERTYGET, {}},
      {L"FileFormField", INVOKE_PROPERTYGET, {}},
      {L"FileFormField", INVOKE_PROPERTYPUT, {L"strFileFormField"}},
      {L"TargetPath", INVOKE_PROPERTYPUT, {L"sInput"}},
      {L"TargetFileName", INVOKE_PROPERTYPUT, {L"strFileIn"}},
      {L"TargetFileName", INVOKE_PROPERTYGET, {}},
      {L"RequestField", INVOKE_FUNC, {L"Formfield"}},
      {L"Initialise", INVOKE_FUNC, {}},
  };
  // Only growing offsets are required, not exact ones, since those depend on the pointer size; -1
  // lets the first function start at any offset.
  SHORT previousOffset = -1;
  for (UINT index = 0; index < std::size(members); ++index) {
    FUNCDESC* function = nullptr;
    ASSERT_EQ(S_OK, info->GetFuncDesc(index, &function));
    // Room for the member and up to three parameters. Entries that GetNames does not fill stay
    // null, which SysFreeString accepts below.
    BSTR names[4] = {};
    UINT count = 0;
    info->GetNames(function->memid, names, 4, &count);
    EXPECT_EQ(members[index].name, Text(names[0])) << index;
    EXPECT_EQ(members[index].kind, function->invkind) << members[index].name;
    EXPECT_GT(function->oVft, previousOffset) << members[index].name;
    previousOffset = function->oVft;
    // A get and its put share a name; the names that the type information gives are the get's.
    bool put = function->invkind == INVOKE_PROPERTYPUT;
    // names[0] is the member, so parameter p stands at p + 1; count stops the loop where fewer
    // names were returned. For index 1, vReturnAsString is names[1] and vReturnString names[2].
    for (size_t p = 0; !put && p < members[index].parameters.size() && p + 1 < count; ++p)
      EXPECT_EQ(members[index].parameters[p], Text(names[p + 1])) << members[index].name;
    if (index == 2 || index == 3) {
      // Automation marks a trailing array that takes any number of arguments with -1 instead of a
      // count of optional ones.
      EXPECT_EQ(-1, function->cParamsOpt) << "a parameter array";
    }
    if (index == 1) {
      for (int p = 0; p < 2; ++p) {
        USHORT paramFlags = function->lprgelemdescParam[p].paramdesc.wParamFlags;
        // Optional without a default: a left-out argument reaches the method as a missing Variant,
        // not as a value.
        EXPECT_TRUE(paramFlags & PARAMFLAG_FOPT);
        EXPECT_FALSE(paramFlags & PARAMFLAG_FHASDEFAULT);
        EXPECT_EQ(VT_PTR, function->lprgelemdescParam[p].tdesc.vt) << "by reference";
      }
    }
    for (BSTR n : names) SysFreeString(n);
    info->ReleaseFuncDesc(function);
  }

  // The alias that carries the earlier identifier.
  ComPtr<ITypeInfo> alias;
  ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(kEarlierUploadFile, alias.GetAddressOf()));
  ASSERT_EQ(S_OK, alias->GetTypeAttr(&type));
  EXPECT_EQ(TKIND_ALIAS, type->typekind);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FHIDDEN);
  alias->ReleaseTypeAttr(type);
  ASSERT_EQ(S_OK, alias->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr));
  EXPECT_EQ(L"UploadFile___v0", Text(name.Get()));

  // The object's own type information is the dual interface's.
  ComPtr<IDispatch> object = NewDispatch();
  UINT count = 0;
  ASSERT_EQ(S_OK, object->GetTypeInfoCount(&count));
  // 1 means that the object offers type information, 0 that it does not.
  EXPECT_EQ(1u, count);
  ComPtr<ITypeInfo> objectInfo;
  ASSERT_EQ(S_OK, object->GetTypeInfo(0, 0, objectInfo.GetAddressOf()));
  ASSERT_EQ(S_OK, objectInfo->GetTypeAttr(&type));
  EXPECT_TRUE(IsEqualGUID(IID__UploadFile, type->guid));
  objectInfo->ReleaseTypeAttr(type);
}

TEST_F(DispatchTest, PutsTakeLiteralsAndScriptVariables) {
  ComPtr<IDispatch> object = NewDispatch();
  // A literal arrives by value.
  ASSERT_EQ(S_OK, InvokeByName(object.Get(), L"TargetPath", DISPATCH_PROPERTYPUT, {TextVariant(L"C:\\upload")}));
  EXPECT_EQ(L"C:\\upload\\", ReadText(object.Get(), L"TargetPath"));

  // A script variable arrives as a reference to a Variant; it is only read.
  comframe::Variant variable = OwnedText(L"x.dat");
  // One variable serves three puts, which shows that a put neither takes nor changes it;
  // targetpath in lower case tests the name lookup as well.
  for (const wchar_t* name : {L"TargetFileName", L"FileFormField", L"targetpath"}) {
    ASSERT_EQ(S_OK, InvokeByName(object.Get(), name, DISPATCH_PROPERTYPUT, {ReferenceTo(variable.Get())})) << name;
  }
  EXPECT_EQ(L"x.dat", ReadText(object.Get(), L"TargetFileName"));
  EXPECT_EQ(L"x.dat", ReadText(object.Get(), L"FileFormField"));
  EXPECT_EQ(L"x.dat\\", ReadText(object.Get(), L"TargetPath"));
  EXPECT_EQ(L"x.dat", TextOf(*variable.Get()));

  comframe::Variant number(-1L);
  ASSERT_EQ(S_OK, InvokeByName(object.Get(), L"MaxFileSize", DISPATCH_PROPERTYPUT, {ReferenceTo(number.Get())}));
  EXPECT_EQ(L"-1", ReadText(object.Get(), L"MaxFileSize"));
  // A text that reads as a number is converted, here to 25; the put does not demand a numeric
  // Variant.
  ASSERT_EQ(S_OK, InvokeByName(object.Get(), L"MaxFileSize", DISPATCH_PROPERTYPUT, {TextVariant(L"25")}));
  EXPECT_EQ(L"25", ReadText(object.Get(), L"MaxFileSize"));
}

TEST_F(DispatchTest, ParameterArraysTakeAnyNumberOfArguments) {
  ComPtr<IDispatch> object = NewDispatch();
  for (const wchar_t* name : {L"AcceptableExtensions", L"UnacceptableExtensions"}) {
    EXPECT_EQ(S_OK, InvokeByName(object.Get(), name, DISPATCH_METHOD, {})) << name;
    EXPECT_EQ(S_OK, InvokeByName(object.Get(), name, DISPATCH_METHOD, {TextVariant(L"gif")})) << name;
    EXPECT_EQ(S_OK, InvokeByName(object.Get(), name, DISPATCH_METHOD,
                                 {TextVariant(L"gif"), NumberVariant(123), TextVariant(L"")}))
        << name;
  }
  // A failing item leaves as an exception with the standard error.
  Exception exception;
  // Null cannot become text, so the second item fails. 0x5E is 94, the standard number of that
  // error.
  EXPECT_EQ(DISP_E_EXCEPTION, InvokeByName(object.Get(), L"AcceptableExtensions", DISPATCH_METHOD,
                                           {TextVariant(L"a"), NullVariant()}, nullptr, &exception));
  EXPECT_EQ(static_cast<HRESULT>(0x800A005E), exception.scode);
  // The source here is the library and class name; the numbered error of RequestField in the next
  // test has QPUploadFile instead.
  EXPECT_EQ(L"QPZUVOdioadFile.UploadFile", Text(exception.bstrSource));
  EXPECT_EQ(L"Invalid use of Null", Text(exception.bstrDescription));
}

TEST_F(DispatchTest, RaisedErrorArrivesAsAnException) {
  ComPtr<IDispatch> object = NewDispatch();
  Exception exception;
  comframe::Variant result;
  EXPECT_EQ(DISP_E_EXCEPTION,
            InvokeByName(object.Get(), L"RequestField", DISPATCH_METHOD, {TextVariant(L"a")}, result.Put(), &exception));
  // 0x7531 is 30001, the number in front of the description; the 91 after it is the error that
  // caused it, here the absent page.
  EXPECT_EQ(static_cast<HRESULT>(0x800A7531), exception.scode);
  EXPECT_EQ(L"QPUploadFile", Text(exception.bstrSource));
  EXPECT_EQ(L"30001:91:Object required", Text(exception.bstrDescription));
}

TEST_F(DispatchTest, OptionalArgumentsMayBeLeftOut) {
  ComPtr<IDispatch> object = NewDispatch();
  comframe::Variant result;
  // Return as string without a holder: the missing-holder fragment, and no capture attempted.
  ASSERT_EQ(S_OK, InvokeByName(object.Get(), L"UploadFile", DISPATCH_METHOD, {NumberVariant(1)}, result.Put()));
  EXPECT_EQ(248u, TextOf(*result.Get()).size());
  ASSERT_EQ(S_OK,
            InvokeByName(object.Get(), L"UploadFile", DISPATCH_METHOD, {NumberVariant(1), MissingVariant()}, result.Put()));
  // An argument left out and one sent as the missing marker must give the same text, so the
  // fragment's length is checked twice.
  EXPECT_EQ(248u, TextOf(*result.Get()).size());
  // Neither given: the capture is tried, and without a page it fails as text.
  ASSERT_EQ(S_OK, InvokeByName(object.Get(), L"UploadFile", DISPATCH_METHOD, {}, result.Put()));
  EXPECT_EQ(L"91:Object required", TextOf(*result.Get()));
}

// A value where UploadFile takes a Variant by reference (a literal, a script variable in parentheses,
// any JScript argument) is passed as a temporary: the call works, and nothing comes back.
TEST_F(DispatchTest, ValuesForVariantReferencesArePassedAsTemporaries) {
  const struct {
    const char* what;
    std::function<VARIANT()> holder;
  } cases[] = {
      {"a number", [] { return NumberVariant(42); }},
      {"a text", [] { return TextVariant(L"unused"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own page and object, so one case cannot use up the body of the next.
    Page page(MultipartBody().File("f", "C:\\in\\a.txt", BytesOf("content")).Finish());
    ComPtr<IDispatch> object;
    ASSERT_EQ(S_OK, page.StartUpload().As(&object));
    comframe::Variant result;
    ASSERT_EQ(S_OK,
              InvokeByName(object.Get(), L"UploadFile", DISPATCH_METHOD, {BooleanVariant(true), c.holder()}, result.Put()));
    // Empty text means that the capture succeeded; the content went into the temporary holder and
    // is lost.
    EXPECT_EQ(L"", TextOf(*result.Get()));
  }
}

TEST_F(DispatchTest, ContextInAScriptVariableReachesOnStartPage) {
  Page page(MultipartBody().Field("f", "v").Finish());
  ComPtr<IDispatch> object = NewDispatch();
  comframe::Variant variable;
  // Built by hand as a script variable holding the object. The Variant releases its pointer at the
  // end, so AddRef gives it a reference of its own; without that the page's would be released once
  // too often.
  V_VT(variable.Get()) = VT_DISPATCH;
  V_DISPATCH(variable.Get()) = page.Context();
  page.Context()->AddRef();
  EXPECT_EQ(S_OK, InvokeByName(object.Get(), L"OnStartPage", DISPATCH_METHOD, {ReferenceTo(variable.Get())}));
  EXPECT_EQ(VT_DISPATCH, V_VT(variable.Get()));
  EXPECT_EQ(page.Context(), V_DISPATCH(variable.Get())) << "the variable still holds the context";
  comframe::Variant result;
  // Without a page this call raises an error, as shown above, so the value proves that the context
  // arrived through the reference.
  ASSERT_EQ(S_OK, InvokeByName(object.Get(), L"RequestField", DISPATCH_METHOD, {TextVariant(L"f")}, result.Put()));
  EXPECT_EQ(L"v", TextOf(*result.Get()));
}

}  // namespace
