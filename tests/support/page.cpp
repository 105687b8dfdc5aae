// The substitute ASP page behind testing_support::Page: a scripting context handing out a
// Request (TotalBytes, BinaryRead, ServerVariables) and a Response, counting the calls made.
#include "page.h"

#include <algorithm>
#include <cwctype>

#include "asp_host.h"
#include "comframe/object.h"

namespace testing_support {

namespace {

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

struct Counters {
  long totalBytes = 0;
  long binaryRead = 0;
  long serverVariables = 0;
};

// IDispatch of the host's own interfaces: the component calls them through the virtual table.
template <class Derived, class Interface>
class HostObject : public comframe::Object<Derived, Interface> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

class ServerVariables final : public HostObject<ServerVariables, IRequestDictionary> {
 public:
  std::map<std::wstring, std::wstring> values;

  STDMETHODIMP get_Item(VARIANT key, VARIANT* value) override {
    VariantInit(value);
    VARIANT name;
    VariantInit(&name);
    if (FAILED(VariantChangeType(&name, &key, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    auto found = values.find(Upper(Text(V_BSTR(&name))));
    VariantClear(&name);
    if (found == values.end()) return S_OK;
    V_VT(value) = VT_BSTR;
    V_BSTR(value) = SysAllocStringLen(found->second.data(), static_cast<UINT>(found->second.size()));
    return S_OK;
  }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Count(int*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Key(VARIANT, VARIANT*) override { return E_NOTIMPL; }
};

class Request final : public HostObject<Request, IRequest> {
 public:
  PageSettings settings;
  Counters* counters = nullptr;

  STDMETHODIMP get_Item(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_QueryString(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Form(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Body(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_ServerVariables(IRequestDictionary** dictionary) override {
    ++counters->serverVariables;
    auto* variables = new ServerVariables();
    for (const auto& [name, value] : settings.serverVariables) variables->values[Upper(name)] = value;
    *dictionary = variables;
    return S_OK;
  }
  STDMETHODIMP get_ClientCertificate(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_TotalBytes(LONG* total) override {
    ++counters->totalBytes;
    *total = settings.overrideTotalBytes ? settings.totalBytes : static_cast<LONG>(settings.body.size());
    return S_OK;
  }
  // Reads from the start of the body each time, and leaves the count of bytes read in the count.
  STDMETHODIMP BinaryRead(VARIANT* count, VARIANT* result) override {
    ++counters->binaryRead;
    VARIANT* target = V_VT(count) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(count) : count;
    VARIANT number;
    VariantInit(&number);
    if (FAILED(VariantChangeType(&number, target, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    LONG wanted = std::max<LONG>(0, V_I4(&number));
    ULONG size = static_cast<ULONG>(std::min<std::size_t>(static_cast<std::size_t>(wanted), settings.body.size()));
    SAFEARRAYBOUND bound{size, 0};
    SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
    if (size) std::copy_n(settings.body.data(), size, static_cast<std::uint8_t*>(bytes->pvData));
    VariantClear(target);
    V_VT(target) = VT_I4;
    V_I4(target) = static_cast<LONG>(size);
    VariantInit(result);
    V_VT(result) = VT_ARRAY | VT_UI1;
    V_ARRAY(result) = bytes;
    return S_OK;
  }
};

class Response final : public HostObject<Response, IResponse> {
 public:
  STDMETHODIMP get_Buffer(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Buffer(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_ContentType(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ContentType(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Expires(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Expires(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_ExpiresAbsolute(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ExpiresAbsolute(DATE) override { return E_NOTIMPL; }
  STDMETHODIMP get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Status(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Status(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Add(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddHeader(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AppendToLog(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP BinaryWrite(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP End() override { return E_NOTIMPL; }
  STDMETHODIMP Flush() override { return E_NOTIMPL; }
  STDMETHODIMP Redirect(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Write(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP WriteBlock(short) override { return E_NOTIMPL; }
  STDMETHODIMP IsClientConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP get_CharSet(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_CharSet(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Pics(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_CacheControl(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_CacheControl(BSTR) override { return E_NOTIMPL; }
};

class ScriptingContext final : public HostObject<ScriptingContext, IScriptingContext> {
 public:
  ComPtr<Request> request;
  ComPtr<Response> response;

  ComPtr<IDispatch> requestWithoutInterface;

  STDMETHODIMP get_Request(IRequest** out) override {
    if (requestWithoutInterface) return requestWithoutInterface.CopyTo(reinterpret_cast<IDispatch**>(out));
    return request.CopyTo(out);
  }
  STDMETHODIMP get_Response(IResponse** out) override { return response.CopyTo(out); }
  STDMETHODIMP get_Server(IServer**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Session(ISessionObject**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Application(IApplicationObject**) override { return E_NOTIMPL; }
};

// An automation object that is no Request.
class Stranger final : public HostObject<Stranger, IDispatch> {};

long OthersReferences(IUnknown* object) {
  object->AddRef();
  return static_cast<long>(object->Release()) - 1;  // less the page's own
}

}  // namespace

// A new object owned by a ComPtr. (mingw's ComPtr::Attach takes a reference of its own.)
template <class T>
ComPtr<T> Make() {
  ComPtr<T> owner;
  *owner.GetAddressOf() = new T();
  return owner;
}

struct Page::Impl {
  Counters counters;
  ComPtr<ScriptingContext> context;
};

Page::Page(PageSettings settings) : impl_(new Impl) {
  impl_->context = Make<ScriptingContext>();
  impl_->context->request = Make<Request>();
  impl_->context->response = Make<Response>();
  impl_->context->request->settings = std::move(settings);
  impl_->context->request->counters = &impl_->counters;
  if (impl_->context->request->settings.requestWithoutInterface)
    impl_->context->requestWithoutInterface = Make<Stranger>();
}

Page::Page(const Bytes& body, const std::wstring& pathTranslated)
    : Page(PageSettings{body, false, 0, {{L"PATH_TRANSLATED", pathTranslated}}}) {}

Page::~Page() { delete impl_; }

IDispatch* Page::Context() const { return impl_->context.Get(); }

ComPtr<_UploadFile> Page::StartUpload() {
  ComPtr<_UploadFile> upload = NewUploadFile();
  IDispatch* context = Context();
  EXPECT_EQ(S_OK, upload->OnStartPage(&context));
  return upload;
}

void Page::SetBody(const Bytes& body) {
  impl_->context->request->settings.body = body;
  impl_->context->request->settings.overrideTotalBytes = false;
}

long Page::TotalBytesCalls() const { return impl_->counters.totalBytes; }
long Page::BinaryReadCalls() const { return impl_->counters.binaryRead; }
long Page::ServerVariablesCalls() const { return impl_->counters.serverVariables; }
long Page::ContextReferences() const { return OthersReferences(impl_->context.Get()); }
long Page::RequestReferences() const { return OthersReferences(static_cast<IRequest*>(impl_->context->request.Get())); }
long Page::ResponseReferences() const {
  return OthersReferences(static_cast<IResponse*>(impl_->context->response.Get()));
}

}  // namespace testing_support
