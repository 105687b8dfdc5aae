/*
 * Runs one script in the Windows Script engine of its language and returns the first failure, if
 * there is one. RunScript gives the engine a ScriptSite, through which the engine asks for the
 * named objects and reports errors, then parses the text and connects the engine, which runs it.
 * TakeException turns the engine's error record into a ScriptFailure and also serves calls to
 * components.
 */
#include "script_engine.h"

#include <initguid.h>  // IID_IActiveScriptParse32/64 are in no import library

#include <activscp.h>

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

}  // namespace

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

std::optional<ScriptFailure> RunScript(ScriptLanguage language, std::wstring_view script, const ScriptItems& items) {
  ComPtr<IActiveScript> engine = NewEngine(language);
  ComPtr<IActiveScriptParse> parser;  // the 32- or 64-bit interface, as the build
  Check(engine.As(&parser));
  Check(parser->InitNew());

  ComPtr<ScriptSite> site;
  *site.GetAddressOf() = new ScriptSite(items);  // takes the new object's own reference
  Check(engine->SetScriptSite(site.Get()));
  // Declared after the engine and the site, so it closes the engine before either is released.
  EngineCloser closer(engine.Get());
  // Only names are given here; the engine fetches the objects through GetItemInfo. They must be
  // known before the text is parsed.
  for (const auto& item : items) Check(engine->AddNamedItem(item.first.c_str(), SCRIPTITEM_ISVISIBLE));

  std::wstring text(script);
  EXCEPINFO exception{};
  HRESULT parsed = parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &exception);
  if (SUCCEEDED(parsed)) engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  // Asked before `parsed`, because the site's record of a syntax error has its line and the bare
  // result does not.
  if (site->Failure()) return site->Failure();
  if (FAILED(parsed)) return TakeException(exception, parsed);
  return std::nullopt;
}

}  // namespace asphost
