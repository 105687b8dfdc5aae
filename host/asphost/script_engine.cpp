#include "script_engine.h"

#include <initguid.h>  // IID_IActiveScriptParse32/64 are in no import library

#include <activscp.h>

#include <thread>

#include "comframe/object.h"
#include "comframe/raise.h"
#include "text.h"

namespace asphost {

namespace {

using comframe::Check;
using comframe::ComPtr;

// Nulls the pointer after freeing it, so that the record cannot lead to a second free.
std::wstring Taken(BSTR& text) {
  std::wstring taken(Wide(text));
  SysFreeString(text);
  text = nullptr;
  return taken;
}

// Hands the engine its named objects and keeps the first error it reports.
class ScriptSite final : public comframe::Object<ScriptSite, IActiveScriptSite> {
 public:
  explicit ScriptSite(const ScriptItems& items) : items_(items) {}

  const std::optional<ScriptFailure>& Failure() const { return failure_; }

  STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** object, ITypeInfo** type) override {
    if (object) *object = nullptr;
    if (type) *type = nullptr;
    for (const auto& [known, item] : items_) {
      if (!SameIgnoringCase(known, name)) continue;
      // The mask says which of the two the engine wants; both were cleared above, so one not asked
      // for stays null.
      if ((mask & SCRIPTINFO_IUNKNOWN) && object) item.CopyTo(object);
      if ((mask & SCRIPTINFO_ITYPEINFO) && type) return item->GetTypeInfo(0, LOCALE_USER_DEFAULT, type);
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
  STDMETHODIMP OnScriptError(IActiveScriptError* error) override {
    // Later errors are often consequences of the first, so they are ignored.
    if (failure_ || !error) return S_OK;
    EXCEPINFO exception{};
    error->GetExceptionInfo(&exception);
    failure_ = TakeException(exception, E_FAIL);
    DWORD context = 0;
    LONG column = 0;
    // Lines count from the 0 passed to ParseScriptText, which matches the indexes of
    // CompiledPage::places.
    error->GetSourcePosition(&context, &failure_->line, &column);
    return S_OK;
  }
  STDMETHODIMP OnEnterScript() override { return S_OK; }
  STDMETHODIMP OnLeaveScript() override { return S_OK; }

 private:
  // Not a copy: the caller's items must outlive the site.
  const ScriptItems& items_;
  std::optional<ScriptFailure> failure_;
};

// Closes the engine on every way out, so that it lets go of the site and the named objects.
class EngineCloser {
 public:
  explicit EngineCloser(IActiveScript* engine) : engine_(engine) {}
  EngineCloser(const EngineCloser&) = delete;
  EngineCloser& operator=(const EngineCloser&) = delete;
  ~EngineCloser() { engine_->Close(); }

 private:
  IActiveScript* engine_;
};

ComPtr<IActiveScript> NewEngine(ScriptLanguage language) {
  CLSID engineClass;
  Check(CLSIDFromProgID(language == ScriptLanguage::kJScript ? L"JScript" : L"VBScript", &engineClass));
  ComPtr<IActiveScript> engine;
  Check(CoCreateInstance(engineClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(engine.GetAddressOf())));
  return engine;
}

// How long an engine that was told to stop is given to do so before the clock's `stuck` is called.
constexpr auto kStopGrace = std::chrono::seconds(2);

}  // namespace

unsigned ScriptClock::Seconds() const {
  std::lock_guard<std::mutex> hold(lock_);
  return seconds_;
}

void ScriptClock::SetSeconds(unsigned seconds) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    seconds_ = seconds;
  }
  turned_.notify_all();
  if (changed_) changed_(seconds);
}

// Watches a running script from a thread of its own: past the clock's time it interrupts the
// engine, which IActiveScript allows from any thread; an engine that does not stop (Wine's do not
// implement the interrupt) leaves the page to the clock's `stuck`.
class ScriptWatch {
 public:
  ScriptWatch(ScriptClock& clock, IActiveScript* engine) : clock_(clock), engine_(engine) {
    watcher_ = std::thread([this] { Watch(); });
  }
  ScriptWatch(const ScriptWatch&) = delete;
  ScriptWatch& operator=(const ScriptWatch&) = delete;
  ~ScriptWatch() {
    {
      std::lock_guard<std::mutex> hold(clock_.lock_);
      ended_ = true;
    }
    clock_.turned_.notify_all();
    watcher_.join();
  }

  bool TimedOut() const {
    std::lock_guard<std::mutex> hold(clock_.lock_);
    return timedOut_;
  }

 private:
  void Watch() {
    const auto started = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(clock_.lock_);
    auto deadline = [&] { return started + std::chrono::seconds(clock_.seconds_); };
    // A new ScriptTimeout wakes the wait, which then waits for the new deadline.
    while (!ended_ && std::chrono::steady_clock::now() < deadline()) clock_.turned_.wait_until(hold, deadline());
    if (ended_) return;
    timedOut_ = true;
    hold.unlock();
    EXCEPINFO reason{};
    reason.scode = E_ABORT;
    HRESULT interrupted = engine_->InterruptScriptThread(SCRIPTTHREADID_ALL, &reason, SCRIPTINTERRUPT_RAISEEXCEPTION);
    hold.lock();
    if (SUCCEEDED(interrupted) && clock_.turned_.wait_for(hold, kStopGrace, [this] { return ended_; })) return;
    hold.unlock();
    if (clock_.stuck_) clock_.stuck_();
  }

  ScriptClock& clock_;
  IActiveScript* engine_;
  bool ended_ = false;
  bool timedOut_ = false;
  std::thread watcher_;
};

ScriptFailure TakeException(EXCEPINFO& exception, HRESULT fallback) {
  // Must come first: a thrower may leave the strings out until this call fills them in.
  if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
  ScriptFailure failure;
  failure.code = exception.scode ? exception.scode : fallback;
  failure.source = Taken(exception.bstrSource);
  failure.description = Taken(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  exception.bstrHelpFile = nullptr;
  return failure;
}

std::optional<ScriptFailure> RunScript(ScriptLanguage language, std::wstring_view script, const ScriptItems& items,
                                       ScriptClock& clock, bool& timedOut) {
  ComPtr<IActiveScript> engine = NewEngine(language);
  ComPtr<IActiveScriptParse> parser;  // the 32- or 64-bit interface, as the build
  Check(engine.As(&parser));
  Check(parser->InitNew());

  ComPtr<ScriptSite> site;
  *site.GetAddressOf() = new ScriptSite(items);  // takes the new object's own reference
  Check(engine->SetScriptSite(site.Get()));
  EngineCloser closer(engine.Get());
  for (const auto& item : items) Check(engine->AddNamedItem(item.first.c_str(), SCRIPTITEM_ISVISIBLE));

  std::wstring text(script);
  EXCEPINFO exception{};
  HRESULT parsed;
  {
    ScriptWatch watch(clock, engine.Get());
    parsed = parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &exception);
    if (SUCCEEDED(parsed)) engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    timedOut = watch.TimedOut();
  }
  if (site->Failure()) return site->Failure();
  if (FAILED(parsed)) return TakeException(exception, parsed);
  return std::nullopt;
}

}  // namespace asphost
