// What the tests of GetUploadedFile share: the object by ProgID, a store through the virtual
// table, the temporary directory, and a test's view of the substitute transaction server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MTxSubstitute.h"
#include "QPGetUploadedFile.h"
#include "com_test.h"
#include "page.h"

namespace testing_support {

struct StoreResult {
  std::wstring text;  // what GetUploadFile returned
  HRESULT hr = E_FAIL;
};

// GetUploadFile(data, holder) through the virtual table.
StoreResult CallStore(_GetUploadedFile* store, const comframe::Variant& data, VARIANT* holder);

std::wstring SystemTempDirectory();  // ends with a backslash
std::vector<std::wstring> NewFilesSince(const std::vector<std::wstring>& before, const std::wstring& directory);

// An observer of votes that runs a check of the test's at the moment of each vote.
class VoteProbe final : public IVoteObserver {
 public:
  explicit VoteProbe(std::function<void(const std::wstring& vote)> check) : check_(std::move(check)) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Voted(BSTR vote) override;

 private:
  std::function<void(const std::wstring&)> check_;
  ULONG references_ = 1;
};

// The substitute transaction server as a test drives it: an activity on this thread whose
// object context records the votes.
class Activity {
 public:
  Activity();
  ~Activity();
  std::wstring Votes() const;
  void Observe(std::function<void(const std::wstring& vote)> check);
  ITransactionControl* Control() const { return control_.Get(); }

 private:
  ComPtr<ITransactionControl> control_;
  ComPtr<ITransactionRecord> record_;
};

// Sets an environment variable for the length of a test.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const wchar_t* name, const std::wstring& value);
  ~EnvironmentOverride();

 private:
  std::wstring name_;
  std::wstring previous_;
  bool hadValue_;
};

// A test whose temporary directory (TMP and TEMP) is a fresh one of its own, so that the files
// that it finds there are its own, whatever runs beside it.
class PrivateTempTest : public ComTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<TempDirectory> directory_;
  std::unique_ptr<EnvironmentOverride> tmp_, temp_;
};

}  // namespace testing_support
