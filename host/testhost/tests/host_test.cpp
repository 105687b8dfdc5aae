// The substitute host's contract with the components: what BinaryRead reads and leaves in its
// count, the server variables, the failures with their error objects, and the counts of calls
// and references that the components' tests rely on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "asp_objects.h"
#include "portable/error.h"
#include "comframe/ownership.h"

namespace {

using host::ComPtr;
using host::HostContext;
using host::HostSettings;
using Bytes = std::vector<std::uint8_t>;

// Googletest runs SetUp before the first test and TearDown after the last, so COM is initialised
// once on the thread that runs the tests. S_OK is required, since S_FALSE would mean the thread
// was initialised already; a fatal failure here keeps the tests from running.
class ComEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(S_OK, CoInitialize(nullptr)); }
  void TearDown() override { CoUninitialize(); }
};
// The initialiser registers the environment before main starts, and so before RUN_ALL_TESTS.
// Googletest takes ownership of the object and deletes it, so the pointer must not be deleted
// here.
const auto* const com_environment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every call goes through get_Request and so adds one to calls.getRequest. The reference handed
// out belongs to the returned pointer and shows in the Request's tally until that pointer is
// released.
ComPtr<IRequest> RequestOf(const HostContext& made) {
  ComPtr<IRequest> request;
  EXPECT_EQ(S_OK, made.context->get_Request(request.GetAddressOf()));
  return request;
}

// The bytes of a BinaryRead result, checking its shape: a 1-D byte array from 0, never null.
Bytes BytesOfResult(const VARIANT& result) {
  EXPECT_EQ(VT_ARRAY | VT_UI1, V_VT(&result));
  // EXPECT_EQ only records a failure and goes on, so this return is what keeps V_ARRAY from
  // reading the union of a VARIANT that holds something else.
  if (V_VT(&result) != (VT_ARRAY | VT_UI1)) return {};
  SAFEARRAY* array = V_ARRAY(&result);
  EXPECT_NE(nullptr, array);
  if (!array) return {};
  EXPECT_EQ(1u, SafeArrayGetDim(array));
  // The starting values give a length of zero, -2 - (-1) + 1, so if neither bound can be read the
  // vector below is empty instead of being sized from garbage.
  LONG lower = -1, upper = -2;
  EXPECT_EQ(S_OK, SafeArrayGetLBound(array, 1, &lower));
  EXPECT_EQ(S_OK, SafeArrayGetUBound(array, 1, &upper));
  EXPECT_EQ(0, lower);
  // The upper bound is inclusive: four bytes have the bounds 0 and 3, and an empty array 0 and -1,
  // which gives 0 here.
  Bytes bytes(static_cast<std::size_t>(upper - lower + 1));
  if (!bytes.empty()) {
    comframe::ArrayAccess access(array);
    std::copy_n(static_cast<const std::uint8_t*>(access.Data()), bytes.size(), bytes.begin());
  }
  return bytes;
}

// How the count reaches BinaryRead: as a LONG in the VARIANT itself, or through a VT_BYREF |
// VT_VARIANT to a second VARIANT holding either the LONG or its decimal text. The form also
// decides which VARIANT the host must write the result to.
enum class CountForm { kNumber, kReferenceToNumber, kReferenceToText };

// One row of the BinaryRead table. `expected` serves twice: its bytes are compared with the array,
// and its size with the number left in the count. `name` becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct ReadCase {
  const char* name;
  std::string body;
  LONG count;
  CountForm form;
  std::optional<LONG> shortReadLimit;
  std::string expected;
};

// Googletest finds this overload by argument-dependent lookup; without it, a failure would print
// the raw bytes of the struct.
void PrintTo(const ReadCase& given, std::ostream* out) { *out << given.name; }

class BinaryReadTest : public ::testing::TestWithParam<ReadCase> {};

// Builds the count in the form the case asks for, makes one read, then checks the array and the
// number written back. The number is looked for in the VARIANT that a script would see change.
TEST_P(BinaryReadTest, ReadsTheBytesAndLeavesTheirNumberInTheCount) {
  const ReadCase& given = GetParam();
  HostSettings settings;
  settings.body = BytesOf(given.body);
  settings.shortReadLimit = given.shortReadLimit;
  HostContext made = host::MakeContext(settings);
  ComPtr<IRequest> request = RequestOf(made);

  // Declared before `count` because `count` may point to it: locals are destroyed in reverse
  // order, so the target outlives the reference.
  comframe::Variant referenced;  // the script variable that a count by reference stands for
  comframe::Variant count;
  if (given.form == CountForm::kNumber) {
    count = comframe::Variant(given.count);
  } else {
    // In the text form the host has to turn "3" into a number for the read, and afterwards replace
    // the text with a VT_I4, which the type check below insists on.
    referenced = given.form == CountForm::kReferenceToNumber ? comframe::Variant(given.count)
                                                             : comframe::Variant(portable::Decimal(given.count));
    // The reference is put together by hand and owns nothing; clearing a VT_BYREF VARIANT leaves
    // its target alone, so `referenced` is still freed exactly once, by its own destructor.
    V_VT(count.Get()) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(count.Get()) = referenced.Get();
  }
  comframe::Variant result;
  ASSERT_EQ(S_OK, request->BinaryRead(count.Get(), result.Put()));

  EXPECT_EQ(BytesOf(given.expected), BytesOfResult(*result.Get()));
  const VARIANT* written = count.Get();
  // By value, the host overwrites the caller's VARIANT directly. By reference, it must write
  // through to the variable and leave the outer VARIANT's type as it was.
  if (given.form != CountForm::kNumber) {
    EXPECT_EQ(VT_BYREF | VT_VARIANT, V_VT(count.Get())) << "the reference itself stays";
    written = referenced.Get();
  }
  // Fatal, because V_I4 on the next line is meaningful only for a VT_I4. In the ShortRead case 6
  // bytes are asked for and the limit is 2, so the count must come back as 2.
  ASSERT_EQ(VT_I4, V_VT(written));
  EXPECT_EQ(static_cast<LONG>(given.expected.size()), V_I4(written));
  EXPECT_EQ(1, made.state->calls.binaryRead);
}

// The bytes read are the smallest of the count, the body's length and the limit, if one is set:
// ShortReadByReference asks for 6 of 6 bytes with a limit of 5 and gets 5. A negative count reads
// nothing and comes back as 0. BinaryBytes passes its length of 5 explicitly, as the leading zero
// byte would otherwise end the string at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryReadTest,
    ::testing::Values(ReadCase{"WholeBody", "abcdef", 6, CountForm::kNumber, {}, "abcdef"},
                      ReadCase{"PartOfTheBody", "abcdef", 4, CountForm::kNumber, {}, "abcd"},
                      ReadCase{"MoreThanTheBody", "abcdef", 100, CountForm::kNumber, {}, "abcdef"},
                      ReadCase{"ByReference", "abcdef", 4, CountForm::kReferenceToNumber, {}, "abcd"},
                      ReadCase{"ByReferenceToText", "abcdef", 3, CountForm::kReferenceToText, {}, "abc"},
                      ReadCase{"ShortRead", "abcdef", 6, CountForm::kNumber, 2, "ab"},
                      ReadCase{"ShortReadByReference", "abcdef", 6, CountForm::kReferenceToNumber, 5, "abcde"},
                      ReadCase{"ShortReadToNothing", "abcdef", 6, CountForm::kNumber, 0, ""},
                      ReadCase{"EmptyBody", "", 0, CountForm::kNumber, {}, ""},
                      ReadCase{"EmptyBodyAskedForMore", "", 10, CountForm::kReferenceToNumber, {}, ""},
                      ReadCase{"ZeroCount", "abc", 0, CountForm::kNumber, {}, ""},
                      ReadCase{"NegativeCount", "abc", -5, CountForm::kNumber, {}, ""},
                      ReadCase{"BinaryBytes", std::string("\0\xFF\r\n\x80", 5), 5, CountForm::kNumber, {},
                               std::string("\0\xFF\r\n\x80", 5)}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Reads `count` bytes as text.
std::string Read(IRequest* request, LONG count) {
  // A new VARIANT for each call, since the host overwrites the count; reusing one after a short
  // read would ask for fewer bytes the next time.
  comframe::Variant number(count);
  comframe::Variant result;
  EXPECT_EQ(S_OK, request->BinaryRead(number.Get(), result.Put()));
  Bytes bytes = BytesOfResult(*result.Get());
  return std::string(bytes.begin(), bytes.end());
}

// Two contexts are needed because MakeContext takes its settings by value: switching consumeBody
// on in the local copy does not reach the first context.
TEST(HostRequest, EachReadStartsAtTheBeginningUnlessTheBodyIsConsumed) {
  HostSettings settings;
  settings.body = BytesOf("abcdefg");
  HostContext again = host::MakeContext(settings);
  ComPtr<IRequest> request = RequestOf(again);
  EXPECT_EQ("abc", Read(request.Get(), 3));
  EXPECT_EQ("abcd", Read(request.Get(), 4));

  settings.consumeBody = true;
  HostContext consumed = host::MakeContext(settings);
  request = RequestOf(consumed);
  EXPECT_EQ("abc", Read(request.Get(), 3));
  // Three of the seven bytes are gone, so asking for 10 gives the remaining four; the next read
  // finds the position at the end and gives an empty array, not an error.
  EXPECT_EQ("defg", Read(request.Get(), 10));
  EXPECT_EQ("", Read(request.Get(), 10));
  // The position lives in the state shared with the test, so setting it to 0 rewinds the body
  // without a new context.
  consumed.state->readPosition = 0;
  EXPECT_EQ("ab", Read(request.Get(), 2));
  // Only this context's reads: the two made on the first context are counted in that context's own
  // state.
  EXPECT_EQ(4, consumed.state->calls.binaryRead);
}

// The reported total is independent of the body: 512001 and -1 are passed on as they are although
// the body has five bytes. A configured 0 differs from an unset value, which gives 5.
TEST(HostRequest, TotalBytesIsTheBodyLengthUnlessSet) {
  struct Case {
    std::optional<LONG> configured;
    LONG expected;
  };
  for (const Case& given : {Case{{}, 5}, Case{512001, 512001}, Case{-1, -1}, Case{0, 0}}) {
    HostSettings settings;
    settings.body = BytesOf("hello");
    settings.totalBytes = given.configured;
    HostContext made = host::MakeContext(settings);
    // A value that no case expects, so a call that returned S_OK without writing the total would
    // be noticed, even in the case of 0.
    LONG total = 12345;
    EXPECT_EQ(S_OK, RequestOf(made)->get_TotalBytes(&total));
    EXPECT_EQ(given.expected, total);
    EXPECT_EQ(1, made.state->calls.totalBytes);
  }
}

// The same Request is used before and after the change, so its answers going from 0 to 5 show that
// it reads the shared settings at each call and keeps no copy from its creation.
TEST(HostRequest, SettingsChangedLaterApplyToTheNextCall) {
  HostContext made = host::MakeContext();
  ComPtr<IRequest> request = RequestOf(made);
  LONG total = -1;
  EXPECT_EQ(S_OK, request->get_TotalBytes(&total));
  EXPECT_EQ(0, total);
  made.state->settings.body = BytesOf("later");
  EXPECT_EQ(S_OK, request->get_TotalBytes(&total));
  EXPECT_EQ(5, total);
  EXPECT_EQ("later", Read(request.Get(), total));
}

// Keys come as a plain BSTR and as a reference to one, in other letter case than the stored name
// on either side. A name that is not there, the empty one included, is no error: the call succeeds
// and gives Empty.
TEST(HostServerVariables, LooksUpNamesWithoutRegardToCase) {
  HostSettings settings;
  settings.serverVariables = {{L"PATH_TRANSLATED", L"C:\\site\\upload\\receive.asp"}, {L"Content_Type", L"text/plain"}};
  HostContext made = host::MakeContext(settings);
  ComPtr<IRequestDictionary> variables;
  ASSERT_EQ(S_OK, RequestOf(made)->get_ServerVariables(variables.GetAddressOf()));

  struct Case {
    const wchar_t* key;
    bool byReference;
    const wchar_t* expected;  // null: Empty
  };
  for (const Case& given : {Case{L"PATH_TRANSLATED", false, L"C:\\site\\upload\\receive.asp"},
                            Case{L"path_translated", true, L"C:\\site\\upload\\receive.asp"},
                            Case{L"CONTENT_TYPE", false, L"text/plain"}, Case{L"HTTP_HOST", false, nullptr},
                            Case{L"", true, nullptr}}) {
    SCOPED_TRACE(testing::Message() << "key \"" << std::string(given.key, given.key + wcslen(given.key)) << "\"");
    comframe::Bstr name(std::u16string_view(reinterpret_cast<const char16_t*>(given.key)));
    // V_BSTRREF needs the address of a BSTR variable, hence this local. `name` keeps ownership of
    // the string, so `key` only borrows it and must not be passed to VariantClear, which would
    // free the plain BSTR a second time.
    BSTR text = name.Get();
    VARIANT key;
    VariantInit(&key);
    if (given.byReference) {
      V_VT(&key) = VT_BYREF | VT_BSTR;
      V_BSTRREF(&key) = &text;
    } else {
      V_VT(&key) = VT_BSTR;
      V_BSTR(&key) = text;
    }
    comframe::Variant value;
    ASSERT_EQ(S_OK, variables->get_Item(key, value.Put()));
    if (!given.expected) {
      EXPECT_EQ(VT_EMPTY, V_VT(value.Get()));
      continue;
    }
    ASSERT_EQ(VT_BSTR, V_VT(value.Get()));
    EXPECT_EQ(std::wstring(given.expected), std::wstring(V_BSTR(value.Get()), SysStringLen(V_BSTR(value.Get()))));
  }
  // The collection was fetched once, and each of the five lookups counts, also those that found
  // nothing.
  EXPECT_EQ(1, made.state->calls.serverVariables);
  EXPECT_EQ(5, made.state->calls.item);
}

// One member that can be made to fail. The pointers to members pick the setting to fill and the
// counter to check, so a single test body serves Request and ServerVariables alike; `iid` is the
// interface the error object must name.
struct FailureCase {
  const char* name;
  const wchar_t* member;
  HRESULT host::HostSettings::*failure;
  HRESULT hr;
  IID iid;
  long host::CallCounts::*counted;
  // Makes the call on the host; returns its HRESULT and the object that was called.
  std::function<HRESULT(const HostContext&, ComPtr<IUnknown>&)> call;
};

void PrintTo(const FailureCase& given, std::ostream* out) { *out << given.name; }

class HostFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Injects one failure, makes the call, then follows the steps of a COM client: ask the object
// whether the interface supports error objects, and only then fetch the thread's error object and
// compare its fields.
TEST_P(HostFailureTest, ReturnsTheHResultWithAnErrorObject) {
  const FailureCase& given = GetParam();
  HostSettings settings;
  settings.body = BytesOf("body");
  settings.serverVariables = {{L"PATH_TRANSLATED", L"x"}};
  settings.*given.failure = given.hr;
  HostContext made = host::MakeContext(settings);
  // The error object belongs to the thread and may be left from an earlier test; clearing it
  // ensures that the one found below was set by this call.
  SetErrorInfo(0, nullptr);

  ComPtr<IUnknown> called;
  EXPECT_EQ(given.hr, given.call(made, called));
  // A call that fails is counted like one that succeeds.
  EXPECT_EQ(1, made.state->calls.*given.counted);

  ComPtr<ISupportErrorInfo> support;
  // `called` still holds the object that failed, so support is asked of the Request or the
  // collection itself. The S_FALSE for IID_IDispatch shows that the answer depends on the
  // interface asked about.
  ASSERT_EQ(S_OK, called.As(&support));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(given.iid));
  EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
  ComPtr<IErrorInfo> info;
  // GetErrorInfo gives S_FALSE when there is no error object, so S_OK already proves that one was
  // left. It also takes the object off the thread, so it can be fetched only once.
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.GetAddressOf()));
  comframe::Bstr source, description;
  GUID guid{};
  info->GetSource(source.Put());
  info->GetDescription(description.Put());
  info->GetGUID(&guid);
  EXPECT_EQ(std::wstring(host::kFailureSource), std::wstring(source.Get(), SysStringLen(source.Get())));
  EXPECT_EQ(host::FailureDescription(given.member),
            std::wstring(description.Get(), SysStringLen(description.Get())));
  EXPECT_TRUE(IsEqualGUID(given.iid, guid));
}

// Assigning to `called` adds a reference, which keeps the object alive for the test after the
// local `request` is released.
HRESULT CallTotalBytes(const HostContext& made, ComPtr<IUnknown>& called) {
  ComPtr<IRequest> request = RequestOf(made);
  called = request;
  LONG total = 0;
  return request->get_TotalBytes(&total);
}

// A failing read leaves the count as it was.
HRESULT CallBinaryRead(const HostContext& made, ComPtr<IUnknown>& called) {
  ComPtr<IRequest> request = RequestOf(made);
  called = request;
  comframe::Variant count(LONG{4});
  comframe::Variant result;
  HRESULT hr = request->BinaryRead(count.Get(), result.Put());
  EXPECT_EQ(VT_I4, V_VT(count.Get()));
  EXPECT_EQ(4, V_I4(count.Get()));
  return hr;
}

// Besides the HRESULT, checks that the out pointer stays null on failure, so a caller has nothing
// to release.
HRESULT CallServerVariables(const HostContext& made, ComPtr<IUnknown>& called) {
  ComPtr<IRequest> request = RequestOf(made);
  called = request;
  ComPtr<IRequestDictionary> variables;
  HRESULT hr = request->get_ServerVariables(variables.GetAddressOf());
  EXPECT_EQ(nullptr, variables.Get());
  return hr;
}

// Getting the collection must succeed here, since only itemFailure is set. The collection, not the
// Request, is handed back as the object called, because it raises the error and answers for
// IRequestDictionary.
HRESULT CallItem(const HostContext& made, ComPtr<IUnknown>& called) {
  ComPtr<IRequestDictionary> variables;
  EXPECT_EQ(S_OK, RequestOf(made)->get_ServerVariables(variables.GetAddressOf()));
  called = variables;
  comframe::Variant key(u"PATH_TRANSLATED");
  comframe::Variant value;
  HRESULT hr = variables->get_Item(*key.Get(), value.Put());
  EXPECT_EQ(VT_EMPTY, V_VT(value.Get()));
  return hr;
}

// Each row uses a different HRESULT, so a member that returned another one's failure or a fixed
// code would be caught.
INSTANTIATE_TEST_SUITE_P(
    Members, HostFailureTest,
    ::testing::Values(
        FailureCase{"TotalBytes", L"TotalBytes", &HostSettings::totalBytesFailure, E_FAIL, IID_IRequest,
                    &host::CallCounts::totalBytes, CallTotalBytes},
        FailureCase{"BinaryRead", L"BinaryRead", &HostSettings::binaryReadFailure, static_cast<HRESULT>(0x800A0035),
                    IID_IRequest, &host::CallCounts::binaryRead, CallBinaryRead},
        FailureCase{"ServerVariables", L"ServerVariables", &HostSettings::serverVariablesFailure, E_OUTOFMEMORY,
                    IID_IRequest, &host::CallCounts::serverVariables, CallServerVariables},
        FailureCase{"Item", L"Item", &HostSettings::itemFailure, E_ACCESSDENIED, IID_IRequestDictionary,
                    &host::CallCounts::item, CallItem}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(HostContext, HandsOutItsRequestAndResponseAndCountsTheirReferences) {
  // The count covers the whole process, so the test compares with this starting value and does not
  // assume zero.
  long before = host::LiveHostObjects();
  HostContext made = host::MakeContext();
  std::shared_ptr<host::HostState> state = made.state;
  EXPECT_EQ(before + 4, host::LiveHostObjects());  // context, Request, Response, ServerVariables

  ComPtr<IRequest> first, second;
  ComPtr<IResponse> response;
  ASSERT_EQ(S_OK, made.context->get_Request(first.GetAddressOf()));
  ASSERT_EQ(S_OK, made.context->get_Request(second.GetAddressOf()));
  ASSERT_EQ(S_OK, made.context->get_Response(response.GetAddressOf()));
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(2, state->calls.getRequest);
  EXPECT_EQ(1, state->calls.getResponse);
  EXPECT_EQ(3u, state->request.references);  // the context's and two handed out
  EXPECT_EQ(2u, state->response.references);

  ComPtr<IUnknown> unknown;
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, first.As(&unknown));
  ASSERT_EQ(S_OK, first.As(&dispatch));
  // Asking the Request for IUnknown gives the very pointer it was handed out as, so either can
  // stand for the object's identity.
  EXPECT_EQ(static_cast<void*>(first.Get()), static_cast<void*>(unknown.Get()));
  // Both queries added a reference; they are given back here so that the counts below come down to
  // the context's own.
  unknown.Reset();
  dispatch.Reset();
  ComPtr<IResponse> notAResponse;
  // A refused query must not add a reference either; one added here would leave the Request at 2
  // in the check below.
  EXPECT_EQ(E_NOINTERFACE, first.As(&notAResponse));

  first.Reset();
  second.Reset();
  response.Reset();
  EXPECT_EQ(1u, state->request.references);
  EXPECT_EQ(1u, state->response.references);
  EXPECT_EQ(1, state->request.Live());

  // The context was held by this pointer alone, so the reset destroys it. It then lets go of its
  // Request and Response, and the Request of its ServerVariables, so all four tallies must show
  // one object made and one destroyed.
  made.context.Reset();
  for (const host::ObjectTally* tally : {&state->context, &state->request, &state->response, &state->serverVariables}) {
    EXPECT_EQ(1, tally->created);
    EXPECT_EQ(1, tally->destroyed);
    EXPECT_EQ(0u, tally->references);
  }
  EXPECT_EQ(before, host::LiveHostObjects());
}

// Sets up the case in which a component gets a non-null pointer whose object refuses the expected
// interface. Only IUnknown's methods are called through these pointers, as the objects behind them
// implement neither IRequest nor IResponse.
TEST(HostContext, CanHandOutObjectsThatAreNeitherRequestNorResponse) {
  HostSettings settings;
  settings.requestWithoutInterface = true;
  settings.responseWithoutInterface = true;
  HostContext made = host::MakeContext(settings);

  ComPtr<IRequest> request;
  ComPtr<IResponse> response;
  ASSERT_EQ(S_OK, made.context->get_Request(request.GetAddressOf()));
  ASSERT_EQ(S_OK, made.context->get_Response(response.GetAddressOf()));
  ASSERT_NE(nullptr, request.Get());
  ASSERT_NE(nullptr, response.Get());
  for (IUnknown* given : {static_cast<IUnknown*>(request.Get()), static_cast<IUnknown*>(response.Get())}) {
    ComPtr<IRequest> asRequest;
    ComPtr<IResponse> asResponse;
    ComPtr<IDispatch> asDispatch;
    EXPECT_EQ(E_NOINTERFACE, given->QueryInterface(IID_IRequest, reinterpret_cast<void**>(asRequest.GetAddressOf())));
    EXPECT_EQ(E_NOINTERFACE, given->QueryInterface(IID_IResponse, reinterpret_cast<void**>(asResponse.GetAddressOf())));
    EXPECT_EQ(S_OK, given->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(asDispatch.GetAddressOf())));
  }
  // The references from the queries ended with each pass of the loop, so the two pointers hold the
  // last ones and resetting them destroys both objects.
  EXPECT_EQ(2, made.state->strangers.Live());
  request.Reset();
  response.Reset();
  EXPECT_EQ(0, made.state->strangers.Live());
  EXPECT_EQ(1, made.state->request.created);  // the real one is made all the same, and stays unused
  EXPECT_EQ(1u, made.state->request.references);
}

}  // namespace
