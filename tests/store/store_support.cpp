/*
 * Runs GetUploadFile and gives tests its effects in forms they can compare: text, an HRESULT, the
 * files added to a directory and the votes cast. A test lists a directory, makes the call, then
 * lists it again to find what is new. An Activity must exist before the object is activated for
 * votes to reach its record, and it ends in its destructor.
 */
#include "store_support.h"

namespace testing_support {

StoreResult CallStore(_GetUploadedFile* store, const comframe::Variant& data, VARIANT* holder) {
  StoreResult result;
  comframe::Bstr text;
  result.hr = store->GetUploadFile(*data.Get(), holder, text.Put());
  result.text = Text(text.Get());
  return result;
}

std::wstring SystemTempDirectory() {
  wchar_t path[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, path);
  return path;
}

std::vector<std::wstring> NewFilesSince(const std::vector<std::wstring>& before, const std::wstring& directory) {
  std::vector<std::wstring> added;
  for (const std::wstring& name : FilesIn(directory))
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  return added;
}

// A successful query adds a reference that the caller must release, while a refused one clears the
// pointer.
STDMETHODIMP VoteProbe::QueryInterface(REFIID iid, void** out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IVoteObserver)) {
    *out = static_cast<IVoteObserver*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The count starts at 1 for the creator, so the release that balances it, once no other reference
// is left, deletes the probe.
STDMETHODIMP_(ULONG) VoteProbe::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP VoteProbe::Voted(BSTR vote) {
  check_(Text(vote));
  return S_OK;
}

Activity::Activity() {
  CLSID appServer{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"MTxAS.AppServer.1", &appServer)) << "the substitute is registered";
  EXPECT_EQ(S_OK, CoCreateInstance(appServer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(control_.GetAddressOf())));
  if (!control_) return;
  ComPtr<IUnknown> context;
  EXPECT_EQ(S_OK, control_->BeginActivity(context.GetAddressOf()));
  // If this query fails, record_ stays null: Votes then answers "<no context>" and Observe does
  // nothing.
  if (context) context.As(&record_);
}

Activity::~Activity() {
  if (control_) control_->EndActivity();
}

std::wstring Activity::Votes() const {
  if (!record_) return L"<no context>";
  comframe::Bstr votes;
  record_->Votes(votes.Put());
  return Text(votes.Get());
}

void Activity::Observe(std::function<void(const std::wstring& vote)> check) {
  if (!record_) return;
  record_->Observe(comframe::Adopt(new VoteProbe(std::move(check))).Get());
}

EnvironmentOverride::EnvironmentOverride(const wchar_t* name, const std::wstring& value) : name_(name) {
  wchar_t previous[32768] = {};
  hadValue_ = GetEnvironmentVariableW(name, previous, 32768) > 0;
  previous_ = previous;
  SetEnvironmentVariableW(name, value.c_str());
}

EnvironmentOverride::~EnvironmentOverride() {
  // A null value deletes the variable, so one that was not set before is unset again.
  SetEnvironmentVariableW(name_.c_str(), hadValue_ ? previous_.c_str() : nullptr);
}

void PrivateTempTest::SetUp() {
  ComTest::SetUp();
  directory_ = std::make_unique<TempDirectory>();
  tmp_ = std::make_unique<EnvironmentOverride>(L"TMP", directory_->Path());
  temp_ = std::make_unique<EnvironmentOverride>(L"TEMP", directory_->Path());
}

void PrivateTempTest::TearDown() {
  // The variables get their old values back before the directory that they name goes away.
  temp_.reset();
  tmp_.reset();
  directory_.reset();
  ComTest::TearDown();
}

}  // namespace testing_support
