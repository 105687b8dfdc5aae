// testing_support::Page on the substitute ASP host of host/.
#include "page.h"

#include "asp_objects.h"

namespace testing_support {

// Impl is defined here and only declared in page.h, so tests that include the header don't need
// the host's types.
struct Page::Impl {
  host::HostContext host;
  host::HostState& State() { return *host.state; }
};

namespace {

// Takes its own copy of the settings, so the moves below leave the caller's object alone.
// TotalBytes is passed on only when overridden; otherwise the host keeps its default.
host::HostSettings HostSettingsOf(PageSettings settings) {
  host::HostSettings host;
  host.body = std::move(settings.body);
  if (settings.overrideTotalBytes) host.totalBytes = settings.totalBytes;
  host.serverVariables = std::move(settings.serverVariables);
  host.requestWithoutInterface = settings.requestWithoutInterface;
  host.shortReadLimit = settings.shortReadLimit;
  host.twoDimensionalRead = settings.twoDimensionalRead;
  host.totalBytesFailure = settings.totalBytesFailure;
  host.binaryReadFailure = settings.binaryReadFailure;
  host.serverVariablesFailure = settings.serverVariablesFailure;
  host.itemFailure = settings.itemFailure;
  host.codePage = settings.codePage;
  host.codePageFailure = settings.codePageFailure;
  return host;
}

// PATH_TRANSLATED is set even when the path is empty, so the variable exists with empty text
// rather than being absent.
PageSettings PlainPage(const Bytes& body, const std::wstring& pathTranslated) {
  PageSettings settings;
  settings.body = body;
  settings.serverVariables = {{L"PATH_TRANSLATED", pathTranslated}};
  return settings;
}

// The context holds one reference to its Request and Response, the test one to the context.
long Beyond(ULONG references, long own) { return static_cast<long>(references) - own; }

}  // namespace

Page::Page(PageSettings settings) : impl_(new Impl{host::MakeContext(HostSettingsOf(std::move(settings)))}) {}

Page::Page(const Bytes& body, const std::wstring& pathTranslated)
    : Page(PlainPage(body, pathTranslated)) {}

Page::~Page() { delete impl_; }

// Borrowed pointer: no reference is added for the caller, and the page must outlive its use.
IDispatch* Page::Context() const { return impl_->host.context.Get(); }

// A failing OnStartPage is recorded as a test failure, but the object is still returned.
ComPtr<_UploadFile> Page::StartUpload() {
  ComPtr<_UploadFile> upload = NewUploadFile();
  IDispatch* context = Context();
  EXPECT_EQ(S_OK, upload->OnStartPage(&context));
  return upload;
}

// Also drops a TotalBytes override from the page's settings, so a count meant for the old body
// isn't reported for the new one.
void Page::SetBody(const Bytes& body) {
  impl_->State().settings.body = body;
  impl_->State().settings.totalBytes.reset();
}

long Page::TotalBytesCalls() const { return impl_->State().calls.totalBytes; }
long Page::BinaryReadCalls() const { return impl_->State().calls.binaryRead; }
long Page::ServerVariablesCalls() const { return impl_->State().calls.serverVariables; }
long Page::ItemCalls() const { return impl_->State().calls.item; }
long Page::CodePageCalls() const { return impl_->State().calls.codePage; }

// Both values are replaced together: leaving out the failure resets an earlier one to S_OK.
void Page::SetCodePage(std::optional<LONG> codePage, HRESULT failure) {
  impl_->State().settings.codePage = codePage;
  impl_->State().settings.codePageFailure = failure;
}
// With 3 references counted this gives 2; 0 means that nobody but the page still holds the
// context.
long Page::ContextReferences() const { return Beyond(impl_->State().context.references, 1); }
long Page::RequestReferences() const { return Beyond(impl_->State().request.references, 1); }
long Page::ResponseReferences() const { return Beyond(impl_->State().response.references, 1); }

}  // namespace testing_support
