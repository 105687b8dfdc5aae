// The application server and its object contexts, as the tests need them: registered under the
// transaction server's own class identifier, so that the store finds it as it would the real one.
#include "MTxSubstitute.h"
#include "comframe/module.h"
#include "comframe/object.h"
#include "comframe/ownership.h"
#include "transaction_server.h"

namespace mtxsubstitute {

namespace {

using comframe::ComPtr;

// Answers no automation: the store calls through the virtual table only.
template <class Derived, class Dispatchable, class... Others>
class VtableOnly : public comframe::Object<Derived, Dispatchable, Others...> {
 public:
  // A count of zero tells a client that no type information exists, so it has no reason to call
  // GetTypeInfo.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// Keeps the votes cast on it as text, readable through Votes, and passes each one to an observer
// if one is set.
class Context final : public VtableOnly<Context, ObjectContext, ITransactionRecord> {
 public:
  STDMETHODIMP SetComplete() override { return Record(L"complete"); }
  STDMETHODIMP SetAbort() override { return Record(L"abort"); }
  STDMETHODIMP CreateInstance(BSTR, VARIANT*) override { return E_NOTIMPL; }
  // EnableCommit and DisableCommit succeed without leaving a trace in the votes; only SetComplete
  // and SetAbort are recorded.
  STDMETHODIMP EnableCommit() override { return S_OK; }
  STDMETHODIMP DisableCommit() override { return S_OK; }
  // The answers are fixed: always in a transaction, security never enabled, and the caller in
  // whatever role is asked about.
  STDMETHODIMP IsInTransaction(VARIANT_BOOL* answer) override { return Answer(answer, VARIANT_TRUE); }
  STDMETHODIMP IsSecurityEnabled(VARIANT_BOOL* answer) override { return Answer(answer, VARIANT_FALSE); }
  STDMETHODIMP IsCallerInRole(BSTR, VARIANT_BOOL* answer) override { return Answer(answer, VARIANT_TRUE); }
  STDMETHODIMP get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP get_Item(BSTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Security(SecurityProperty**) override { return E_NOTIMPL; }
  STDMETHODIMP get_ContextInfo(ContextInfo**) override { return E_NOTIMPL; }

  STDMETHODIMP Votes(BSTR* votes) override {
    if (!votes) return E_POINTER;
    *votes = SysAllocStringLen(votes_.data(), static_cast<UINT>(votes_.size()));
    return *votes ? S_OK : E_OUTOFMEMORY;
  }
  // There is one observer at a time: a second call replaces the first, and null stops the
  // notifications.
  STDMETHODIMP Observe(IVoteObserver* observer) override {
    observer_ = observer;
    return S_OK;
  }

 private:
  ~Context() override = default;

  static HRESULT Answer(VARIANT_BOOL* answer, VARIANT_BOOL value) {
    if (!answer) return E_POINTER;
    *answer = value;
    return S_OK;
  }

  // Votes are joined by single spaces in call order and never merged: SetComplete followed by
  // SetAbort leaves "complete abort".
  HRESULT Record(const wchar_t* vote) {
    if (observer_) {
      // The cast relies on wchar_t being 16 bits wide, as it is on Windows. The observer is told
      // before the vote is appended, so a call to Votes from within Voted does not yet show it.
      comframe::Bstr text(std::u16string_view(reinterpret_cast<const char16_t*>(vote)));
      observer_->Voted(text.Get());
    }
    if (!votes_.empty()) votes_ += L' ';
    votes_ += vote;
    return S_OK;
  }

  std::wstring votes_;
  ComPtr<IVoteObserver> observer_;
};

// What GetObjectContext answers on each thread, and how many servers the thread has made.
thread_local ObjectContext* currentContext = nullptr;
// Counts constructions on this thread and is never lowered when a server is destroyed.
thread_local long serversCreated = 0;

// The thread owns one reference to its current context. AddRef comes before Release so that
// setting the same context again cannot destroy it in between.
void SetCurrentContext(ObjectContext* context) {
  if (context) context->AddRef();
  if (currentContext) currentContext->Release();
  currentContext = context;
}

// Holds no state of its own: every instance on a thread shares that thread's context and count.
class AppServer final : public VtableOnly<AppServer, IMTxAS, ITransactionControl> {
 public:
  AppServer() { ++serversCreated; }

  STDMETHODIMP GetObjectContext(ObjectContext** context) override {
    if (!context) return E_POINTER;
    *context = currentContext;
    // The caller's pointer is already null when this error returns.
    if (!*context) return CONTEXT_E_NOCONTEXT;
    (*context)->AddRef();
    return S_OK;
  }
  STDMETHODIMP SafeRef(VARIANT in, VARIANT* out) override {
    if (!out) return E_POINTER;
    // VariantCopy clears its destination first, so an uninitialised VARIANT would have it free
    // garbage.
    VariantInit(out);
    return VariantCopy(out, &in);
  }

  // Activities do not nest: a second call replaces the current context, and one EndActivity then
  // leaves none. Both must be called on the thread whose context is meant.
  STDMETHODIMP BeginActivity(IUnknown** context) override {
    if (!context) return E_POINTER;
    *context = nullptr;
    ComPtr<ObjectContext> made;
    HRESULT hr = Context::Create(IID_PPV_ARGS(made.GetAddressOf()));
    if (FAILED(hr)) return hr;
    // The thread takes its own reference here, so the context outlives the local pointer.
    SetCurrentContext(made.Get());
    return made->QueryInterface(IID_PPV_ARGS(context));
  }
  STDMETHODIMP EndActivity() override {
    SetCurrentContext(nullptr);
    return S_OK;
  }
  STDMETHODIMP ServersCreated(LONG* count) override {
    if (!count) return E_POINTER;
    *count = serversCreated;
    return S_OK;
  }

 private:
  ~AppServer() override = default;
};

}  // namespace

}  // namespace mtxsubstitute

const comframe::LibraryDescription& comframe::ThisLibrary() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const LibraryDescription library{
      LIBID_MTxSubstitute,
      1,
      0,
      {{CLSID_AppServer, L"Substitute transaction server", L"MTxAS.AppServer.1",
        &mtxsubstitute::AppServer::Create}},
      {},
  };
  return library;
}
