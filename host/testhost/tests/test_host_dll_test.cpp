// QPTestHost.dll loaded from beside this program, unregistered: its control interface through
// IDispatch as a script calls it (script variables arrive by reference), and the same object's
// IScriptingContext through the virtual table as a component calls it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QPTestHost.h"
#include "asp_objects.h"
#include "comframe/codepage.h"
#include "comframe/ownership.h"

namespace {

using host::ComPtr;

// Loads the library on the first call and returns the same handle from then on; it is not freed,
// so the function pointers taken from it stay valid. A failed load gives null, and is not tried
// again.
HMODULE TestHostLibrary() {
  static HMODULE library = [] {
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the length without the terminator, and resizing to it drops the
    // unused rest of the buffer.
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    // Keeps everything up to and including the last backslash: C:\\out\\tests.exe becomes
    // C:\\out\\. The full path makes the loader take the DLL from there and not search for it.
    path.resize(path.find_last_of(L'\\') + 1);
    return LoadLibraryW((path + L"QPTestHost.dll").c_str());
  }();
  return library;
}

// Does by hand what CoCreateInstance would do for a registered class: gets the class factory from
// the DLL's own export and creates the object with it. The factory is released on return, so the
// caller holds only the context.
ComPtr<IDispatch> NewContext() {
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  HMODULE library = TestHostLibrary();
  EXPECT_NE(nullptr, library);
  if (!library) return nullptr;
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(S_OK, get(CLSID_TestHostContext, IID_PPV_ARGS(factory.GetAddressOf())));
  ComPtr<IDispatch> context;
  EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(context.GetAddressOf())));
  return context;
}

// Only asks, and unloads nothing: S_FALSE while the library still has live objects, S_OK once they
// are gone. That makes it a leak check across the DLL boundary.
HRESULT CanUnloadNow() {
  using Query = HRESULT(WINAPI*)();
  return reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(TestHostLibrary(), "DllCanUnloadNow")))();
}

// A script's call: arguments in the caller's order, each as a reference to a variable when
// `asVariables` (as VBScript passes a variable), a put's value named DISPID_PROPERTYPUT.
struct Call {
  HRESULT hr;
  comframe::Variant result;
  // Filled by the object when Invoke gives DISP_E_EXCEPTION. Its strings then belong to the
  // caller, and this struct does not free them.
  EXCEPINFO exception;
};

// Looks up the name, lays out the arguments as IDispatch wants them and makes the call. A failed
// lookup returns its own HRESULT without calling. `arguments` is taken by value, so the variables
// referred to live until the call is over.
Call Invoke(IDispatch* object, const wchar_t* name, WORD flags, std::vector<comframe::Variant> arguments,
            bool asVariables = true) {
  Call call{E_FAIL, {}, {}};
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  call.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(call.hr)) return call;
  std::vector<VARIANT> passed(arguments.size());
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    // DISPPARAMS holds its arguments last first: of two, the first goes to slot 1 and the second
    // to slot 0. A put's value comes last in the caller's order and so lands in slot 0, where its
    // name DISPID_PROPERTYPUT applies.
    VARIANT& slot = passed[arguments.size() - 1 - index];
    VariantInit(&slot);
    if (asVariables) {
      V_VT(&slot) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&slot) = arguments[index].Get();
    } else {
      // A shallow copy: any string still belongs to `arguments`, so the slots are not cleared
      // after the call.
      slot = *arguments[index].Get();
    }
  }
  DISPID put = DISPID_PROPERTYPUT;
  bool isPut = flags & DISPATCH_PROPERTYPUT;
  // A put carries one named argument, its value, and gives no result; a method or a get has
  // neither name nor such restriction, so the result is collected there.
  DISPPARAMS params{passed.data(), isPut ? &put : nullptr, static_cast<UINT>(passed.size()), isPut ? 1u : 0u};
  call.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, isPut ? nullptr : call.result.Put(),
                           &call.exception, nullptr);
  return call;
}

comframe::Variant Text(const wchar_t* text) {
  return comframe::Variant(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

// Converts whatever numeric type the property gives to a LONG, so the tests don't depend on the
// type of the VARIANT returned.
LONG Number(IDispatch* object, const wchar_t* name) {
  Call call = Invoke(object, name, DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(S_OK, call.hr) << "reading a number";
  comframe::Variant number;
  EXPECT_EQ(S_OK, VariantChangeType(number.Get(), call.result.Get(), 0, VT_I4));
  return V_I4(number.Get());
}

// A null BSTR is a valid empty string, so it gives L"" and not an error. Any other type gives a
// marker text that shows up in the failed comparison.
std::wstring TextOf(const comframe::Variant& value) {
  if (V_VT(value.Get()) != VT_BSTR) return L"<not text>";
  BSTR text = V_BSTR(value.Get());
  return std::wstring(text ? text : L"", text ? SysStringLen(text) : 0u);
}

// Configures the context as a script would, then uses it as a component would, and finally reads
// the counters back through IDispatch. This shows that both interfaces work on the same state.
TEST(TestHostLibrary, ScriptsConfigureTheContextThatComponentsCall) {
  ComPtr<IDispatch> context = NewContext();
  ASSERT_NE(nullptr, context.Get());
  EXPECT_EQ(S_FALSE, CanUnloadNow());

  std::vector<comframe::Variant> body;
  // Eight characters, CR, LF and one byte above 0x7F: 11 bytes, the BodyLength expected below.
  body.push_back(Text(L"--AaB03x\r\n\xFF"));
  ASSERT_EQ(S_OK, Invoke(context.Get(), L"SetBodyText", DISPATCH_METHOD, std::move(body)).hr);
  std::vector<comframe::Variant> total;
  total.emplace_back(LONG{512001});
  ASSERT_EQ(S_OK, Invoke(context.Get(), L"TotalBytes", DISPATCH_PROPERTYPUT, std::move(total)).hr);
  std::vector<comframe::Variant> variable;
  // A property with a parameter: the name comes first and the new value last, as Invoke expects of
  // a put.
  variable.push_back(Text(L"PATH_TRANSLATED"));
  variable.push_back(Text(L"C:\\site\\upload\\receive.asp"));
  ASSERT_EQ(S_OK, Invoke(context.Get(), L"ServerVariable", DISPATCH_PROPERTYPUT, std::move(variable)).hr);
  std::vector<comframe::Variant> limit;
  limit.emplace_back(LONG{4});
  // Passed as a plain value, not as a reference to a variable, so that this form of argument is
  // covered too.
  ASSERT_EQ(S_OK, Invoke(context.Get(), L"ShortReadLimit", DISPATCH_PROPERTYPUT, std::move(limit), false).hr);

  // A component's view: the same object, through the virtual table.
  ComPtr<IScriptingContext> scripting;
  ASSERT_EQ(S_OK, context.As(&scripting));
  ComPtr<IRequest> request;
  ASSERT_EQ(S_OK, scripting->get_Request(request.GetAddressOf()));
  LONG reported = 0;
  EXPECT_EQ(S_OK, request->get_TotalBytes(&reported));
  EXPECT_EQ(512001, reported);
  // Asks for as many bytes as TotalBytes claimed, 512001, as a component would. The body has 11
  // and the limit is 4, so the count comes back as 4.
  comframe::Variant count(LONG{reported});
  comframe::Variant bytes;
  ASSERT_EQ(S_OK, request->BinaryRead(count.Get(), bytes.Put()));
  EXPECT_EQ(4, V_I4(count.Get()));
  ComPtr<IRequestDictionary> variables;
  ASSERT_EQ(S_OK, request->get_ServerVariables(variables.GetAddressOf()));
  comframe::Variant value;
  ASSERT_EQ(S_OK, variables->get_Item(*Text(L"path_translated").Get(), value.Put()));
  EXPECT_EQ(L"C:\\site\\upload\\receive.asp", TextOf(value));

  EXPECT_EQ(11, Number(context.Get(), L"BodyLength"));
  EXPECT_EQ(1, Number(context.Get(), L"RequestCalls"));
  EXPECT_EQ(1, Number(context.Get(), L"TotalBytesCalls"));
  EXPECT_EQ(1, Number(context.Get(), L"BinaryReadCalls"));
  EXPECT_EQ(1, Number(context.Get(), L"ServerVariablesCalls"));
  EXPECT_EQ(1, Number(context.Get(), L"ItemCalls"));
  // The property leaves out the reference that the context itself keeps: it gives 1 while
  // `request` is held and 0 once that is released.
  EXPECT_EQ(1, Number(context.Get(), L"RequestReferences"));
  variables.Reset();
  request.Reset();
  EXPECT_EQ(0, Number(context.Get(), L"RequestReferences"));

  // Both pointers hold the same object, so both must go before the library can report that it has
  // no objects left.
  scripting.Reset();
  context.Reset();
  EXPECT_EQ(S_OK, CanUnloadNow()) << "the context and its host objects are all gone";
}

// Every byte from its own character, and from the ANSI code page's character for it (what
// VBScript's Chr gives); a character that is neither is refused and leaves the body as it was.
TEST(TestHostLibrary, BodyTextGivesOneBytePerCharacter) {
  ComPtr<IDispatch> context = NewContext();
  ASSERT_NE(nullptr, context.Get());
  const portable::ByteChars& chars = comframe::AnsiByteChars().Chars();
  std::u16string text;
  // The first 256 characters have the byte values as their codes; the next 256 are the code page's
  // characters for the same bytes. The body is thus 512 bytes that run from 0 to 255 twice, which
  // index % 256 checks below.
  for (int byte = 0; byte < 256; ++byte) text += static_cast<char16_t>(byte);
  text.append(chars.begin(), chars.end());
  std::vector<comframe::Variant> arguments;
  arguments.emplace_back(text);
  ASSERT_EQ(S_OK, Invoke(context.Get(), L"SetBodyText", DISPATCH_METHOD, std::move(arguments)).hr);
  std::vector<comframe::Variant> refused;
  // The escape takes all four digits, so this is "abc" and the single character U+0100. The three
  // good characters must not replace the body: the read below still has to find the 512 bytes.
  refused.push_back(Text(L"abc\x0100"));
  EXPECT_EQ(DISP_E_EXCEPTION, Invoke(context.Get(), L"SetBodyText", DISPATCH_METHOD, std::move(refused)).hr);

  ComPtr<IScriptingContext> scripting;
  ASSERT_EQ(S_OK, context.As(&scripting));
  ComPtr<IRequest> request;
  ASSERT_EQ(S_OK, scripting->get_Request(request.GetAddressOf()));
  // More than the body holds, so one read gives all of it and the count shows its true length.
  comframe::Variant count(LONG{1000});
  comframe::Variant bytes;
  ASSERT_EQ(S_OK, request->BinaryRead(count.Get(), bytes.Put()));
  ASSERT_EQ(512, V_I4(count.Get()));
  comframe::ArrayAccess access(V_ARRAY(bytes.Get()));
  const auto* data = static_cast<const std::uint8_t*>(access.Data());
  for (int index = 0; index < 512; ++index) EXPECT_EQ(index % 256, data[index]) << "at " << index;
}

// Errors must reach a script as an exception with its own code and source, not as a bare HRESULT.
// The low word of each code is the script's error number: 0x800A004C carries 76 and 0x800A000D
// carries 13.
TEST(TestHostLibrary, RaisesScriptErrors) {
  ComPtr<IDispatch> context = NewContext();
  ASSERT_NE(nullptr, context.Get());
  struct Case {
    const wchar_t* member;
    std::vector<const wchar_t*> arguments;
    HRESULT scode;
  };
  const Case cases[] = {
      {L"SetBodyText", {L"abc\x0100"}, static_cast<HRESULT>(0x800A0005)},
      {L"LoadBody", {L"Z:\\no\\such\\folder\\body.bin"}, static_cast<HRESULT>(0x800A004C)},
      {L"SetFailure", {L"NoSuchMember", L"5"}, static_cast<HRESULT>(0x800A0005)},
      {L"SetFailure", {L"BinaryRead", L"not a number"}, static_cast<HRESULT>(0x800A000D)},
  };
  for (const Case& given : cases) {
    SCOPED_TRACE(testing::Message() << std::string(given.member, given.member + wcslen(given.member)));
    std::vector<comframe::Variant> arguments;
    for (const wchar_t* argument : given.arguments) arguments.push_back(Text(argument));
    Call call = Invoke(context.Get(), given.member, DISPATCH_METHOD, std::move(arguments));
    // Fatal, because the exception's fields are filled only with this result.
    ASSERT_EQ(DISP_E_EXCEPTION, call.hr);
    EXPECT_EQ(given.scode, call.exception.scode);
    EXPECT_EQ(std::wstring(L"QPTestHost.Context"),
              std::wstring(call.exception.bstrSource ? call.exception.bstrSource : L""));
    // The strings passed to the caller by Invoke are freed here, on each pass; SysFreeString
    // accepts null for those not set.
    SysFreeString(call.exception.bstrSource);
    SysFreeString(call.exception.bstrDescription);
    SysFreeString(call.exception.bstrHelpFile);
  }
}

// The cases share one context and run in order, so the last one, 0, also shows that a failure set
// earlier is taken back. The member's name is given in lower case and must still be found.
TEST(TestHostLibrary, FailuresSetByScriptReachTheRequest) {
  ComPtr<IDispatch> context = NewContext();
  ASSERT_NE(nullptr, context.Get());
  struct Case {
    comframe::Variant given;
    HRESULT expected;
  };
  // A negative number is taken as the HRESULT itself, while a small positive one is a script error
  // number: 53 is 0x35 and becomes 0x800A0035.
  Case cases[] = {
      {comframe::Variant(LONG{-2147467259}), E_FAIL},  // &H80004005 in VBScript
      {comframe::Variant(LONG{53}), static_cast<HRESULT>(0x800A0035)},
      {comframe::Variant(LONG{0}), S_OK},
  };
  for (Case& given : cases) {
    std::vector<comframe::Variant> arguments;
    arguments.push_back(Text(L"totalbytes"));
    arguments.push_back(std::move(given.given));
    ASSERT_EQ(S_OK, Invoke(context.Get(), L"SetFailure", DISPATCH_METHOD, std::move(arguments)).hr);
    ComPtr<IScriptingContext> scripting;
    ASSERT_EQ(S_OK, context.As(&scripting));
    ComPtr<IRequest> request;
    ASSERT_EQ(S_OK, scripting->get_Request(request.GetAddressOf()));
    LONG total = -1;
    EXPECT_EQ(given.expected, request->get_TotalBytes(&total));
  }
  comframe::Variant unsignedHresult;
  V_VT(unsignedHresult.Get()) = VT_R8;
  // Too large for a LONG, so it travels as a double. Less 2^32 it is -2147467259, the same 32 bits
  // as E_FAIL.
  V_R8(unsignedHresult.Get()) = 2147500037.0;  // 0x80004005 as JScript writes it
  std::vector<comframe::Variant> arguments;
  arguments.push_back(Text(L"Item"));
  arguments.push_back(std::move(unsignedHresult));
  ASSERT_EQ(S_OK, Invoke(context.Get(), L"SetFailure", DISPATCH_METHOD, std::move(arguments), false).hr);
  ComPtr<IScriptingContext> scripting;
  ASSERT_EQ(S_OK, context.As(&scripting));
  ComPtr<IRequest> request;
  ASSERT_EQ(S_OK, scripting->get_Request(request.GetAddressOf()));
  ComPtr<IRequestDictionary> variables;
  ASSERT_EQ(S_OK, request->get_ServerVariables(variables.GetAddressOf()));
  comframe::Variant value;
  // No variable X was set, which without the failure would give S_OK and Empty, so E_FAIL can only
  // come from the setting.
  EXPECT_EQ(E_FAIL, variables->get_Item(*Text(L"X").Get(), value.Put()));
}

}  // namespace
