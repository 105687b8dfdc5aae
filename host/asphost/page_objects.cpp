#include "page_objects.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "asp_host.h"
#include "refused_response.h"
#include "asphost.h"
#include "comframe/convert.h"
#include "comframe/object.h"
#include "comframe/raise.h"
#include "files.h"
#include "text.h"

namespace asphost {

using comframe::ComPtr;
using comframe::Method;
using portable::Raise;

namespace {

// A new object owned by a ComPtr, which takes over the reference it was made with.
BSTR NewText(std::wstring_view text) { return comframe::Bstr(U16(text)).Detach(); }

// The result owns its characters, so it depends neither on the temporary from TextOf nor on the
// caller's VARIANT.
std::wstring TextArgument(const VARIANT& value) { return std::wstring(Wide(comframe::TextOf(value))); }

// Used on the values that end up in the response's header: a CR or LF, even alone, would end the
// header line and begin another.
bool HasLineBreak(std::wstring_view text) { return text.find_first_of(L"\r\n") != std::wstring_view::npos; }

// "404 Not Found": three digits, then the reason.
bool IsStatusLine(std::wstring_view status) {
  // The length is tested first, so that the three digits can be read by index.
  if (status.size() < 3 || HasLineBreak(status)) return false;
  for (std::size_t at = 0; at < 3; ++at)
    if (status[at] < L'0' || status[at] > L'9') return false;
  // Here a longer text has a fourth character: "404" and "404 Not Found" pass, "4040" and "404x"
  // do not.
  return status.size() == 3 || status[3] == L' ';
}

LONG CountOf(const VARIANT& count) {
  comframe::Variant number;
  if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(&count), 0, VT_I4)))
    Raise(portable::kTypeMismatch);
  return V_I4(number.Get());
}

// Leaves the number of bytes read where the caller's count was, as IIS does.
void SetCount(VARIANT& count, LONG read) {
  // The long belongs to the caller: it is written through the pointer, and the VARIANT stays a
  // reference to it.
  if (V_VT(&count) == (VT_BYREF | VT_I4)) {
    *V_I4REF(&count) = read;
    return;
  }
  // The VARIANT may own a string or an object, which overwriting its type would leak.
  VariantClear(&count);
  V_VT(&count) = VT_I4;
  V_I4(&count) = read;
}

SAFEARRAY* ByteArray(std::string_view bytes) {
  comframe::SafeArray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size())));
  if (!array.Get()) Raise(portable::kOutOfMemory);
  if (!bytes.empty()) {
    comframe::ArrayAccess access(array.Get());
    std::memcpy(access.Data(), bytes.data(), bytes.size());
  }
  return array.Detach();
}

// The first read of a request is handed out over this thread's buffer, kept warm from one request
// to the next, instead of over a new block whose pages fault in again. Only components read the
// body (the page's script has no BinaryRead), and the page host releases a page's components with
// the page, so nothing holds the array once its request is over. The array is marked static: its
// release frees only its descriptor. Later reads of the same request, which may come while the
// first array is held, and a request begun while another on this thread still has the buffer, get
// new arrays of their own.
class WarmReadBuffer {
 public:
  // Null when the buffer is lent already.
  static SAFEARRAY* Lend(std::string_view bytes) {
    Buffer& buffer = Mine();
    if (buffer.lent || bytes.empty()) return nullptr;
    if (buffer.bytes.size() < bytes.size()) buffer.bytes.resize(bytes.size());
    SAFEARRAY* array = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(VT_UI1, 1, &array))) Raise(portable::kOutOfMemory);
    std::memcpy(buffer.bytes.data(), bytes.data(), bytes.size());
    array->fFeatures |= FADF_STATIC;
    array->pvData = buffer.bytes.data();
    array->rgsabound[0].cElements = static_cast<ULONG>(bytes.size());
    array->rgsabound[0].lLbound = 0;
    buffer.lent = true;
    return array;
  }
  static void GiveBack() { Mine().lent = false; }

 private:
  struct Buffer {
    std::vector<char> bytes;
    bool lent = false;
  };
  static Buffer& Mine() {
    thread_local Buffer buffer;
    return buffer;
  }
};

portable::Error ErrorOf(ScriptFailure failure) {
  return portable::Error{comframe::NumberOf(failure.code), std::u16string(U16(failure.source)),
                         std::u16string(U16(failure.description))};
}

// Calls `member` when the object has it, with `argument` (when given) as its one argument by
// value, as IIS calls OnStartPage and OnEndPage. False when the object has no such member.
bool CallIfPresent(IDispatch* object, const wchar_t* member, IDispatch* argument) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR name = const_cast<LPOLESTR>(member);
  // Any failure to look the name up counts as an absent member; only a member that is found and
  // then fails raises an error.
  if (FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) return false;
  VARIANT given;
  VariantInit(&given);
  V_VT(&given) = VT_DISPATCH;
  V_DISPATCH(&given) = argument;  // borrowed for the call
  // Without an argument both the pointer and the count are zero, which is the form for OnEndPage.
  DISPPARAMS params{argument ? &given : nullptr, nullptr, argument ? 1u : 0u, 0};
  EXCEPINFO exception{};
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &exception,
                              nullptr);
  // Only this result means that the EXCEPINFO was filled in. TakeException frees its strings while
  // copying them.
  if (hr == DISP_E_EXCEPTION) throw ErrorOf(TakeException(exception, hr));
  comframe::Check(hr);
  return true;
}

}  // namespace

// The server variables or the query string, for a component's IRequestDictionary.
class PageValues final : public comframe::DualObject<PageValues, IPageValues, IRequestDictionary> {
 public:
  static constexpr char16_t kErrorSource[] = u"Request object";

  explicit PageValues(NameValues values) : values_(std::move(values)) {}

  STDMETHODIMP get_Item(VARIANT name, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Empty from the start, so that a name that is not found, or a lookup that fails, leaves the
    // caller a valid VARIANT.
    VariantInit(value);
    return Method(this, [&] {
      std::optional<std::wstring> found = values_.Find(TextArgument(name));
      if (found) *value = comframe::Variant(U16(*found)).Detach();  // else Empty, as IIS answers
    });
  }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Count(int*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Key(VARIANT, VARIANT*) override { return E_NOTIMPL; }

 private:
  NameValues values_;
};

// The request's collections are read in the page's code page when it first asks for them, as IIS
// reads them; a later change of Response.CodePage leaves them as they are.
class LazyValues {
 public:
  LazyValues(ValuesInCodePage make, std::shared_ptr<const ResponseCodePage> codePage)
      : make_(std::move(make)), codePage_(std::move(codePage)) {}
  const ComPtr<PageValues>& Get() {
    if (!values_) values_ = comframe::Adopt(new PageValues(make_(codePage_->current)));
    return values_;
  }

 private:
  ValuesInCodePage make_;
  std::shared_ptr<const ResponseCodePage> codePage_;
  ComPtr<PageValues> values_;
};

class PageRequest final : public comframe::DualObject<PageRequest, IPageRequest, IRequest> {
 public:
  static constexpr char16_t kErrorSource[] = u"Request object";

  PageRequest(std::string body, LazyValues variables, LazyValues query)
      : body_(std::move(body)), variables_(std::move(variables)), query_(std::move(query)) {}
  ~PageRequest() {
    if (lentWarmBuffer_) WarmReadBuffer::GiveBack();
  }

  // Shared by the script and components.
  STDMETHODIMP get_TotalBytes(LONG* total) override {
    // The size of the whole body, however much BinaryRead has consumed.
    if (!total) return E_POINTER;
    *total = static_cast<LONG>(body_.size());
    return S_OK;
  }

  // For the script.
  STDMETHODIMP get_ServerVariables(VARIANT name, VARIANT* value) override { return Lookup(variables_, name, value); }
  STDMETHODIMP get_QueryString(VARIANT name, VARIANT* value) override { return Lookup(query_, name, value); }

  // For components. Reads consume the body: each goes on where the last one stopped.
  STDMETHODIMP BinaryRead(VARIANT* count, VARIANT* bytes) override {
    if (!count || !bytes) return E_POINTER;
    VariantInit(bytes);
    return Method(this, [&] {
      VARIANT& target = const_cast<VARIANT&>(comframe::Dereferenced(*count));
      std::size_t left = body_.size() - read_;
      std::size_t size = std::min<std::size_t>(std::max<LONG>(0, CountOf(target)), left);
      const std::string_view taken = std::string_view(body_).substr(read_, size);
      SAFEARRAY* warm = read_ == 0 && !lentWarmBuffer_ ? WarmReadBuffer::Lend(taken) : nullptr;
      lentWarmBuffer_ = lentWarmBuffer_ || warm;
      V_ARRAY(bytes) = warm ? warm : ByteArray(taken);
      V_VT(bytes) = VT_ARRAY | VT_UI1;
      read_ += size;
      SetCount(target, static_cast<LONG>(size));
    });
  }
  STDMETHODIMP get_ServerVariables(IRequestDictionary** variables) override { return Hand(variables_, variables); }
  STDMETHODIMP get_QueryString(IRequestDictionary** query) override { return Hand(query_, query); }
  STDMETHODIMP get_Item(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Form(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Body(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_ClientCertificate(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }

 private:
  // An optional argument that the caller left out arrives as this error value, which is how
  // Request.QueryString differs from Request.QueryString("x").
  static bool IsMissing(const VARIANT& argument) {
    return V_VT(&argument) == VT_ERROR && V_ERROR(&argument) == DISP_E_PARAMNOTFOUND;
  }
  HRESULT Lookup(LazyValues& lazy, VARIANT name, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    PageValues* values = nullptr;  // held by `lazy`
    HRESULT hr = Method(this, [&] { values = lazy.Get().Get(); });
    if (FAILED(hr)) return hr;
    if (!IsMissing(name)) return values->get_Item(name, value);
    // With no name the answer is the collection itself. The reference added below is the caller's;
    // `lazy` keeps its own.
    V_VT(value) = VT_DISPATCH;
    V_DISPATCH(value) = static_cast<IPageValues*>(values);
    V_DISPATCH(value)->AddRef();
    return S_OK;
  }
  HRESULT Hand(LazyValues& lazy, IRequestDictionary** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Method(this, [&] { comframe::Check(lazy.Get().CopyTo(out)); });
  }

  std::string body_;
  std::size_t read_ = 0;
  bool lentWarmBuffer_ = false;  // this request's first read has the thread's buffer
  LazyValues variables_;
  LazyValues query_;
};

class PageResponse final : public comframe::DualObject<PageResponse, IPageResponse, outside::RefusedResponse> {
 public:
  static constexpr char16_t kErrorSource[] = u"Response object";

  explicit PageResponse(std::shared_ptr<ResponseCodePage> codePage) : codePage_(std::move(codePage)) {}

  const PageOutput& Output() const { return output_; }

  // Shared by the script and components.
  STDMETHODIMP Write(VARIANT text) override {
    return Method(this, [&] {
      if (output_.ended || V_VT(&comframe::Dereferenced(text)) == VT_NULL) return;  // Null writes nothing
      output_.body += Narrow(TextArgument(text), codePage_->current);
    });
  }
  STDMETHODIMP get_CharSet(BSTR* charset) override { return Get(output_.charset, charset); }
  STDMETHODIMP put_CharSet(BSTR charset) override {
    return Method(this, [&] {
      if (HasLineBreak(Wide(charset))) Raise(portable::kInvalidArgument);
      output_.charset = Wide(charset);
    });
  }

  // For the script (and for components, by name): what later output is written in.
  STDMETHODIMP get_CodePage(LONG* codePage) override {
    if (!codePage) return E_POINTER;
    *codePage = static_cast<LONG>(codePage_->current);
    return S_OK;
  }
  STDMETHODIMP put_CodePage(LONG codePage) override {
    return Method(this, [&] {
      if (codePage <= 0 || !IsValidCodePage(static_cast<UINT>(codePage)))
        Raise(portable::kInvalidArgument, u"The code page is not one the system knows.");
      codePage_->current = static_cast<UINT>(codePage);
    });
  }
  // Stops the script by failing its call; the host then takes the failure for the page's end.
  STDMETHODIMP End() override {
    return Method(this, [&] {
      output_.ended = true;
      Raise(E_ABORT, u"Response.End");
    });
  }
  STDMETHODIMP get_ContentType(BSTR* type) override { return Get(output_.contentType, type); }
  STDMETHODIMP put_ContentType(BSTR type) override {
    return Method(this, [&] {
      if (HasLineBreak(Wide(type))) Raise(portable::kInvalidArgument);
      output_.contentType = Wide(type);
    });
  }
  STDMETHODIMP get_Status(BSTR* status) override { return Get(output_.status, status); }
  STDMETHODIMP put_Status(BSTR status) override {
    return Method(this, [&] {
      if (!IsStatusLine(Wide(status))) Raise(portable::kInvalidArgument, u"A status is three digits and a reason.");
      output_.status = Wide(status);
    });
  }

 private:
  HRESULT Get(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Method(this, [&] { *out = NewText(text); });
  }

  std::shared_ptr<ResponseCodePage> codePage_;
  PageOutput output_;
};

// References run one way, from the server to this context and from here to the request and
// response, so no cycle keeps them alive.
class PageContext final : public comframe::DualObject<PageContext, IPageContext, IScriptingContext> {
 public:
  static constexpr char16_t kErrorSource[] = u"ScriptingContext";

  PageContext(ComPtr<IRequest> request, ComPtr<IResponse> response)
      : request_(std::move(request)), response_(std::move(response)) {}

  STDMETHODIMP get_Request(IRequest** request) override {
    if (!request) return E_POINTER;
    return request_.CopyTo(request);
  }
  STDMETHODIMP get_Response(IResponse** response) override {
    if (!response) return E_POINTER;
    return response_.CopyTo(response);
  }
  STDMETHODIMP get_Server(IServer** server) override { return Nothing(server); }
  STDMETHODIMP get_Session(ISessionObject** session) override { return Nothing(session); }
  STDMETHODIMP get_Application(IApplicationObject** application) override { return Nothing(application); }

 private:
  template <class Interface>
  static HRESULT Nothing(Interface** out) {
    // Cleared even though the call fails, so that no caller is left with a stray pointer.
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  ComPtr<IRequest> request_;
  ComPtr<IResponse> response_;
};

class PageServer final : public comframe::DualObject<PageServer, IPageServer> {
 public:
  static constexpr char16_t kErrorSource[] = u"Server object";

  PageServer(ComPtr<IDispatch> context, std::wstring pagePath, std::wstring siteRoot,
             std::shared_ptr<const ResponseCodePage> codePage, ScriptClock& clock)
      : context_(std::move(context)), pageDirectory_(DirectoryOf(pagePath)), siteRoot_(std::move(siteRoot)),
        codePage_(std::move(codePage)), clock_(clock) {}

  STDMETHODIMP CreateObject(BSTR progId, IDispatch** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    return Method(this, [&] {
      ComPtr<IDispatch> created = NewObject(progId);
      CallIfPresent(created.Get(), L"OnStartPage", context_.Get());
      created_.push_back(created);
      *object = created.Detach();
    });
  }
  STDMETHODIMP HTMLEncode(BSTR text, BSTR* encoded) override {
    return Encode(text, encoded, [](std::wstring_view given) { return HtmlEncode(given); });
  }
  STDMETHODIMP URLEncode(BSTR text, BSTR* encoded) override {
    return Encode(text, encoded, [&](std::wstring_view given) { return UrlEncode(given, codePage_->current); });
  }
  // "/x" is under the site's directory, "x" beside the page; nothing outside the site.
  STDMETHODIMP MapPath(BSTR path, BSTR* mapped) override {
    return Encode(path, mapped, [&](std::wstring_view given) {
      std::wstring relative(given);
      for (wchar_t& character : relative)
        if (character == L'/') character = L'\\';
      bool fromRoot = !relative.empty() && relative.front() == L'\\';
      std::wstring full = FullPath(fromRoot ? siteRoot_ + relative : pageDirectory_ + L'\\' + relative);
      if (!IsWithin(full, siteRoot_)) Raise(portable::kInvalidArgument, u"The path leaves the site.");
      return full;
    });
  }

  STDMETHODIMP get_ScriptTimeout(long* seconds) override {
    if (!seconds) return E_POINTER;
    *seconds = static_cast<long>(std::min<unsigned>(clock_.Seconds(), LONG_MAX));
    return S_OK;
  }
  STDMETHODIMP put_ScriptTimeout(long seconds) override {
    return Method(this, [&] {
      if (seconds < 1) Raise(portable::kInvalidArgument, u"Server.ScriptTimeout must be at least 1 second.");
      clock_.SetSeconds(static_cast<unsigned>(seconds));
    });
  }

  // IIS's end of a page: each component the page created hears of it once, then is let go.
  void EndPage() {
    std::vector<ComPtr<IDispatch>> created = std::move(created_);
    for (const ComPtr<IDispatch>& object : created) {
      try {
        CallIfPresent(object.Get(), L"OnEndPage", nullptr);
      } catch (const portable::Error&) {
        // The page's answer is made; a component failing to tidy up cannot change it.
      }
    }
  }

 private:
  static ComPtr<IDispatch> NewObject(BSTR progId) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId ? progId : L"", &clsid);
    ComPtr<IDispatch> created;
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(created.GetAddressOf()));
    if (FAILED(hr)) {
      portable::Error error = comframe::ErrorFrom(hr, nullptr, IID_NULL);
      std::u16string reason = error.description.empty() ? u"" : u": " + error.description;
      error.description = u"Server.CreateObject failed for " + std::u16string(U16(Wide(progId))) + reason;
      throw error;
    }
    return created;
  }

  template <class Transform>
  HRESULT Encode(BSTR text, BSTR* out, Transform transform) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The transform runs inside Method, so an error it raises, such as MapPath's, becomes the
    // failure of the call, with *out still null.
    return Method(this, [&] { *out = NewText(transform(Wide(text))); });
  }

  ComPtr<IDispatch> context_;
  std::wstring pageDirectory_;
  std::wstring siteRoot_;
  std::shared_ptr<const ResponseCodePage> codePage_;
  std::vector<ComPtr<IDispatch>> created_;
  ScriptClock& clock_;
};

PageObjects::PageObjects(PageInput input, ScriptClock& clock) {
  auto codePage = std::make_shared<ResponseCodePage>(ResponseCodePage{input.codePage});
  request_ = comframe::Adopt(new PageRequest(std::move(input.body), LazyValues(std::move(input.serverVariables), codePage),
                                             LazyValues(std::move(input.queryString), codePage)));
  response_ = comframe::Adopt(new PageResponse(codePage));
  ComPtr<IRequest> request;
  ComPtr<IResponse> response;
  comframe::Check(request_.As(&request));
  comframe::Check(response_.As(&response));
  ComPtr<IDispatch> context = comframe::Adopt<IDispatch>(static_cast<IPageContext*>(new PageContext(request, response)));
  server_ = comframe::Adopt(new PageServer(std::move(context), input.pagePath, input.siteRoot, codePage, clock));
}

// Defined here, where the three classes are complete; the header only declares them, and releasing
// them needs their definitions.
PageObjects::~PageObjects() = default;

// The casts choose the script's interface of each object; components get the asptlb ones through
// the context.
ScriptItems PageObjects::Items() const {
  return {{L"Request", static_cast<IPageRequest*>(request_.Get())},
          {L"Response", static_cast<IPageResponse*>(response_.Get())},
          {L"Server", static_cast<IPageServer*>(server_.Get())}};
}

// The destructor does not do this, so without this call no component hears OnEndPage.
void PageObjects::EndPage() { server_->EndPage(); }

// Refers into the response object, so it must not be used after this PageObjects is gone.
const PageOutput& PageObjects::Output() const { return response_->Output(); }

}  // namespace asphost
