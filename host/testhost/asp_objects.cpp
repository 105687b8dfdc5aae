/*
 * Provides a substitute scripting context whose request, response and server variables answer from
 * one shared HostState instead of a web server. MakeContext creates the state and wires the
 * objects together: the context owns the request and the response, and the request owns the
 * variables. The implemented getters and BinaryRead add to a call counter, then consult the
 * settings, which may order a failure, before they give a result. Settings are read at call time,
 * so a change made through the returned state affects the next call. The objects also record their
 * creation, references and destruction in the state, where the tallies outlast them.
 */
#include "asp_objects.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "comframe/object.h"
#include "comframe/ownership.h"
#include "refused_response.h"
#include "comframe/raise.h"

namespace host {

const wchar_t kFailureSource[] = L"QPTestHost";

// For L"BinaryRead" this gives "BinaryRead failed on purpose", which tells an ordered failure from
// a genuine one such as a count that is not a number.
std::wstring FailureDescription(const wchar_t* member) { return std::wstring(member) + L" failed on purpose"; }

namespace {

// Counts over all contexts, while a tally belongs to one HostState. Atomic, so that contexts on
// different threads can create and release objects at the same time.
std::atomic<long> live_host_objects{0};

// Copies unit by unit, which suffices because a Windows wchar_t already is one UTF-16 unit.
std::u16string Utf16(const std::wstring& text) { return {text.begin(), text.end()}; }

// Leaves the error object a real host would leave and returns `hr`.
HRESULT Fail(HRESULT hr, REFIID iid, const std::wstring& description) {
  comframe::Report(portable::Error{comframe::NumberOf(hr), Utf16(kFailureSource), Utf16(description)}, iid, u"");
  return hr;
}

// What every host object shares: the frame's QueryInterface, a tally of its kind kept up to date
// on each AddRef and Release, error objects for its first interface, and an IDispatch that
// answers nothing, since components call the host through the virtual table.
template <class Derived, class Interface, class... Others>
class HostObject : public comframe::Object<Derived, Interface, Others...> {
  using Base = comframe::Object<Derived, Interface, Others...>;

 public:
  // The pointer to a HostState member lets each class name its own tally. References start at 1 by
  // hand, since a new object holds its first reference without an AddRef; whoever receives the new
  // object takes that reference over.
  HostObject(std::shared_ptr<HostState> state, ObjectTally HostState::*tally)
      : state_(std::move(state)), tally_(&(*state_.*tally)) {
    ++tally_->created;
    tally_->references = 1;
    ++live_host_objects;
  }

  STDMETHODIMP_(ULONG) AddRef() override {
    ULONG count = Base::AddRef();
    // The tally is for a kind, not for one object: with several Strangers alive, it holds the
    // count that changed last.
    tally_->references = count;
    return count;
  }
  STDMETHODIMP_(ULONG) Release() override {
    // The last Release destroys this object and may take the state with it: hold it meanwhile.
    std::shared_ptr<HostState> state = state_;
    // Copied out because the member tally_ is gone once Base::Release has destroyed the object.
    // The tally it points to lies in the state held above, so the write below still has a target.
    ObjectTally* tally = tally_;
    ULONG count = Base::Release();
    tally->references = count;
    return count;
  }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // Serves ISupportErrorInfo for the classes that list it.
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) {
    // The interface confirmed here is the one that Fail is given in those classes: IRequest for
    // the request, IRequestDictionary for the variables.
    return IsEqualIID(iid, __uuidof(Interface)) ? S_OK : S_FALSE;
  }

 protected:
  ~HostObject() override {
    // created minus destroyed is the number of objects of this kind still alive.
    ++tally_->destroyed;
    tally_->references = 0;
    --live_host_objects;
  }

  HostState& State() const { return *state_; }
  const std::shared_ptr<HostState>& SharedState() const { return state_; }
  const HostSettings& Settings() const { return state_->settings; }

 private:
  std::shared_ptr<HostState> state_;
  // Points into *state_, so it is valid only while that state is held.
  ObjectTally* tally_;
};

// Lengths are passed, so neither text needs a terminator. The comparison ignores letter case by
// ordinal rules and not by locale: "https" finds "HTTPS".
bool SameKey(const std::wstring& name, const wchar_t* key, UINT keyLength) {
  return CompareStringOrdinal(name.data(), static_cast<int>(name.size()), key, static_cast<int>(keyLength), TRUE) ==
         CSTR_EQUAL;
}

class ServerVariables final : public HostObject<ServerVariables, IRequestDictionary, ISupportErrorInfo> {
 public:
  explicit ServerVariables(std::shared_ptr<HostState> state)
      : HostObject(std::move(state), &HostState::serverVariables) {}

  STDMETHODIMP get_Item(VARIANT key, VARIANT* value) override {
    ++State().calls.item;
    if (!value) return E_POINTER;
    // Makes the result Empty at once, so the failures below leave a valid Variant and an unknown
    // name needs no further step.
    VariantInit(value);
    if (FAILED(Settings().itemFailure)) return Fail(Settings().itemFailure, IID_IRequestDictionary, FailureDescription(L"Item"));
    comframe::Variant name;
    // Accepts whatever converts to text, including a name passed by reference, as VBScript passes
    // its variables.
    if (FAILED(VariantChangeType(name.Get(), &key, 0, VT_BSTR)))
      return Fail(DISP_E_TYPEMISMATCH, IID_IRequestDictionary, L"A server variable's name is text");
    BSTR text = V_BSTR(name.Get());
    for (const auto& [known, found] : Settings().serverVariables) {
      if (!SameKey(known, text, SysStringLen(text))) continue;
      // The caller frees what it gets, so it is given a copy. The type is set only once the copy
      // exists; when memory runs out, the result stays Empty.
      BSTR copy = SysAllocStringLen(found.data(), static_cast<UINT>(found.size()));
      if (!copy) return E_OUTOFMEMORY;
      V_VT(value) = VT_BSTR;
      V_BSTR(value) = copy;
      return S_OK;
    }
    return S_OK;  // unknown: Empty, as IIS gives
  }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Count(int*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Key(VARIANT, VARIANT*) override { return E_NOTIMPL; }
};

// The Variant that a count given by reference stands for.
VARIANT* CountTarget(VARIANT* count) {
  while (V_VT(count) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(count)) count = V_VARIANTREF(count);
  // The loop follows references through nested Variants, because the number of bytes read has to
  // land in the caller's own variable and not in a wrapper around it. A null reference ends it.
  return count;
}

class Request final : public HostObject<Request, IRequest, ISupportErrorInfo> {
 public:
  Request(std::shared_ptr<HostState> state, ComPtr<IRequestDictionary> variables)
      : HostObject(std::move(state), &HostState::request), variables_(std::move(variables)) {}

  // Counted before the checks, so a call with a null pointer or an ordered failure shows in the
  // counter too. After an ordered failure the total is 0.
  STDMETHODIMP get_TotalBytes(LONG* total) override {
    ++State().calls.totalBytes;
    if (!total) return E_POINTER;
    *total = 0;
    if (FAILED(Settings().totalBytesFailure))
      return Fail(Settings().totalBytesFailure, IID_IRequest, FailureDescription(L"TotalBytes"));
    *total = Settings().totalBytes.value_or(static_cast<LONG>(Settings().body.size()));
    return S_OK;
  }

  // Reads up to `count` bytes (a negative count reads none) and leaves the number read in `count`.
  STDMETHODIMP BinaryRead(VARIANT* count, VARIANT* result) override {
    ++State().calls.binaryRead;
    if (!count || !result) return E_POINTER;
    VariantInit(result);
    if (FAILED(Settings().binaryReadFailure))
      return Fail(Settings().binaryReadFailure, IID_IRequest, FailureDescription(L"BinaryRead"));
    VARIANT* target = CountTarget(count);
    // The conversion goes into a separate Variant, so the caller's count keeps its type and value
    // if the conversion or the allocation below fails.
    comframe::Variant number;
    if (FAILED(VariantChangeType(number.Get(), target, 0, VT_I4)))
      return Fail(DISP_E_TYPEMISMATCH, IID_IRequest, L"BinaryRead's count is a number");

    const std::vector<std::uint8_t>& body = Settings().body;
    // With consumeBody off, a read starts at 0 and sees the same bytes again. The min keeps
    // body.size() - start from wrapping around when the body is shorter than the position.
    std::size_t start = Settings().consumeBody ? std::min(State().readPosition, body.size()) : 0;
    // A negative count is raised to 0 while still signed; as a size_t it would become huge and
    // take the whole rest. With a body of 10, position 8 and count 5, start is 8 and size is
    // min(5, 2) = 2.
    std::size_t size = std::min<std::size_t>(std::max<LONG>(0, V_I4(number.Get())), body.size() - start);
    // The limit can only shorten a read. With a limit of 1, the example above yields 1 byte and
    // the count reports 1, so a caller has to loop for the rest.
    if (Settings().shortReadLimit) size = std::min<std::size_t>(size, std::max<LONG>(0, *Settings().shortReadLimit));

    // The second dimension has one element, so both shapes hold `size` bytes and the copy below
    // fits either. The Variant type is the same for both; SafeArrayGetDim tells them apart.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(size), 0}, {1, 0}};
    SAFEARRAY* bytes = Settings().twoDimensionalRead ? SafeArrayCreate(VT_UI1, 2, bounds)
                                                     : SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
    if (!bytes) return E_OUTOFMEMORY;
    // data() of an empty vector may be null, which memcpy must not be given even for 0 bytes.
    if (size > 0) {
      void* data = nullptr;
      SafeArrayAccessData(bytes, &data);
      std::memcpy(data, body.data() + start, size);
      SafeArrayUnaccessData(bytes);
    }
    // A reference to a Long is written through, so the caller's variable changes. Any other count
    // is cleared first, which frees a text such as "5", and then becomes a Long.
    if (V_VT(target) == (VT_BYREF | VT_I4)) {
      *V_I4REF(target) = static_cast<LONG>(size);
    } else {
      VariantClear(target);
      V_VT(target) = VT_I4;
      V_I4(target) = static_cast<LONG>(size);
    }
    // Moved only after the array exists, so a failed read can be repeated from the same place.
    if (Settings().consumeBody) State().readPosition = start + size;
    V_VT(result) = VT_ARRAY | VT_UI1;
    V_ARRAY(result) = bytes;
    return S_OK;
  }

  STDMETHODIMP get_ServerVariables(IRequestDictionary** variables) override {
    ++State().calls.serverVariables;
    if (!variables) return E_POINTER;
    *variables = nullptr;
    if (FAILED(Settings().serverVariablesFailure))
      return Fail(Settings().serverVariablesFailure, IID_IRequest, FailureDescription(L"ServerVariables"));
    // Each call hands out the same object with one more reference, which the caller must release.
    return variables_.CopyTo(variables);
  }

  STDMETHODIMP get_Item(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_QueryString(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Form(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Body(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_ClientCertificate(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }

 private:
  ComPtr<IRequestDictionary> variables_;
};

class Response final : public HostObject<Response, outside::RefusedResponse> {
 public:
  explicit Response(std::shared_ptr<HostState> state) : HostObject(std::move(state), &HostState::response) {}

  // CodePage is the one member that this IDispatch knows, and only while the settings give it.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    // A name that is not known must have DISPID_UNKNOWN in its slot, so all slots are filled
    // before the one match is entered.
    for (UINT index = 0; index < count; ++index) ids[index] = DISPID_UNKNOWN;
    const bool known = HasCodePage() && count >= 1 && names[0] && SameKey(L"CodePage", names[0], lstrlenW(names[0]));
    if (!known) return DISP_E_UNKNOWNNAME;
    ids[0] = kCodePageId;
    // names[0] is the member and further names would be its arguments. CodePage has none, so they
    // stay unknown although ids[0] is already set.
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    // The setting is checked again because a caller may keep the id after the code page was
    // cleared. This also ensures that the optional read below holds a value.
    if (id != kCodePageId || !HasCodePage()) return DISP_E_MEMBERNOTFOUND;
    // Tests the one bit, as VBScript sends the property-get and method flags together when it
    // reads a member.
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    ++State().calls.codePage;
    // Returns the ordered HRESULT itself, not DISP_E_EXCEPTION, and leaves the EXCEPINFO
    // untouched; the details are in the error object.
    if (FAILED(Settings().codePageFailure))
      return Fail(Settings().codePageFailure, IID_IResponse, FailureDescription(L"CodePage"));
    if (!result) return E_POINTER;
    VariantInit(result);
    V_VT(result) = VT_I4;
    V_I4(result) = *Settings().codePage;
    return S_OK;
  }

 private:
  static constexpr DISPID kCodePageId = 1;
  bool HasCodePage() const { return Settings().codePage.has_value(); }
};

// An automation object that is neither a Request nor a Response.
class Stranger final : public HostObject<Stranger, IDispatch> {
 public:
  explicit Stranger(std::shared_ptr<HostState> state) : HostObject(std::move(state), &HostState::strangers) {}
};

template <class Wanted>
HRESULT HandOutStranger(std::shared_ptr<HostState> state, Wanted** out) {
  // Its first reference passes to the caller. Through the pointer given out below, the caller may
  // use the methods of IUnknown and IDispatch, whose slots agree, but not those that Wanted adds,
  // for which a Stranger has no slots.
  auto* stranger = new (std::nothrow) Stranger(std::move(state));
  if (!stranger) return E_OUTOFMEMORY;
  // Deliberately not a Wanted: the caller is to find out by QueryInterface.
  *out = reinterpret_cast<Wanted*>(static_cast<IDispatch*>(stranger));
  return S_OK;
}

class ScriptingContext final : public HostObject<ScriptingContext, IScriptingContext> {
 public:
  ScriptingContext(std::shared_ptr<HostState> state, ComPtr<IRequest> request, ComPtr<IResponse> response)
      : HostObject(std::move(state), &HostState::context), request_(std::move(request)),
        response_(std::move(response)) {}

  STDMETHODIMP get_Request(IRequest** request) override {
    ++State().calls.getRequest;
    if (!request) return E_POINTER;
    *request = nullptr;
    // Decided at each call: a Request handed out earlier stays a real one, and each call with the
    // switch on creates another Stranger.
    if (Settings().requestWithoutInterface) return HandOutStranger(SharedState(), request);
    return request_.CopyTo(request);
  }
  STDMETHODIMP get_Response(IResponse** response) override {
    ++State().calls.getResponse;
    if (!response) return E_POINTER;
    *response = nullptr;
    if (Settings().responseWithoutInterface) return HandOutStranger(SharedState(), response);
    return response_.CopyTo(response);
  }
  STDMETHODIMP get_Server(IServer**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Session(ISessionObject**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Application(IApplicationObject**) override { return E_NOTIMPL; }

 private:
  ComPtr<IRequest> request_;
  ComPtr<IResponse> response_;
};

// A new object owned by a ComPtr. (mingw's ComPtr::Attach takes a reference of its own.)
}  // namespace

// Ownership runs one way, from the context through the request to the variables, and each object
// shares the state. No cycle arises, so releasing the last references destroys them all.
HostContext MakeContext(HostSettings settings) {
  auto state = std::make_shared<HostState>();
  state->settings = std::move(settings);
  ComPtr<IRequest> request = comframe::Adopt<IRequest>(new Request(state, comframe::Adopt<IRequestDictionary>(new ServerVariables(state))));
  ComPtr<IResponse> response = comframe::Adopt<IResponse>(new Response(state));
  HostContext made;
  made.context = comframe::Adopt<IScriptingContext>(new ScriptingContext(state, std::move(request), std::move(response)));
  // Moved last, because the constructors above still copy it. With its own share of the state, the
  // caller can read the tallies after it has released the context.
  made.state = std::move(state);
  return made;
}

// Includes Strangers and the objects of every context, so 0 means that no host object is left
// anywhere in the module.
long LiveHostObjects() { return live_host_objects.load(); }

}  // namespace host
