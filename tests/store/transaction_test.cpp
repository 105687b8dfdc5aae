// GetUploadedFile under the substitute transaction server: the object-control interface in both
// forms, the object context that activation keeps, and the vote that each store casts.
#include "transaction_server.h"

#include <thread>

#include "store_support.h"

namespace {

using namespace testing_support;

// ControlsOf asks for this id to get the automation form and for the next one to get the native
// form; the two are separate interfaces of one object.
constexpr IID kObjectControl = {0x7DC41850, 0x0C31, 0x11D0, {0x8B, 0x79, 0x00, 0xAA, 0x00, 0xB8, 0xA7, 0x90}};
constexpr IID kIObjectControl = {0x51372AEC, 0xCAE7, 0x11CF, {0xBE, 0x81, 0x00, 0xAA, 0x00, 0xA2, 0xFA, 0x25}};

// The two forms that a transaction server may drive the object through.
struct Controls {
  // This form answers CanBePooled through an out parameter beside its HRESULT, while the native
  // form returns the answer itself.
  ComPtr<ObjectControl> automation;
  ComPtr<IObjectControl> native;
};

// The pair holds references of its own, so a temporary pair, as in
// ControlsOf(...).automation->Activate(), lasts until the call is over.
Controls ControlsOf(IUnknown* object) {
  Controls controls;
  EXPECT_EQ(S_OK, object->QueryInterface(kObjectControl, reinterpret_cast<void**>(controls.automation.GetAddressOf())));
  EXPECT_EQ(S_OK, object->QueryInterface(kIObjectControl, reinterpret_cast<void**>(controls.native.GetAddressOf())));
  return controls;
}

bool ClosedOnDisk(const std::wstring& path) {
  // Share mode 0 asks for the file alone: the open fails while another handle to it is open, so
  // success means that the writer has closed it. A file that does not exist also gives false.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

class TransactionTest : public PrivateTempTest {
 protected:
  // What the temporary directory held before the store. A test that leaves it empty counts every
  // file there as new, which suits a directory that starts fresh.
  std::vector<std::wstring> before_;
};

TEST_F(TransactionTest, OnlyTheStoreAnswersObjectControlInBothForms) {
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  for (const IID* iid : {&kObjectControl, &kIObjectControl, &IID_ISupportErrorInfo, &IID_IDispatch}) {
    ComPtr<IUnknown> answered;
    EXPECT_EQ(S_OK, store->QueryInterface(*iid, reinterpret_cast<void**>(answered.GetAddressOf())))
        << std::string(GuidText(*iid).begin(), GuidText(*iid).end());
  }
  ComPtr<_UploadFile> upload = NewUploadFile();
  ASSERT_TRUE(upload);
  for (const IID* iid : {&kObjectControl, &kIObjectControl, &IID__GetUploadedFile}) {
    // Not null beforehand, so that the check below proves that a refused query cleared the
    // pointer, as COM requires.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, upload->QueryInterface(*iid, &out));
    EXPECT_EQ(nullptr, out);
  }
  ComPtr<IUnknown> fromControl, identity;
  Controls controls = ControlsOf(store.Get());
  ASSERT_EQ(S_OK, controls.native.As(&fromControl));
  ASSERT_EQ(S_OK, store.As(&identity));
  // COM's identity rule: asking any interface of an object for IUnknown gives the same pointer, so
  // the control interface has to belong to the store itself.
  EXPECT_EQ(identity.Get(), fromControl.Get());
}

TEST_F(TransactionTest, NeverPooledInAnyState) {
  Activity activity;
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  Controls controls = ControlsOf(store.Get());
  auto expectNotPoolable = [&](const char* state) {
    // Starts as the opposite of the expected answer, so a call that returned S_OK without writing
    // it would fail.
    VARIANT_BOOL poolable = VARIANT_TRUE;
    EXPECT_EQ(S_OK, controls.automation->CanBePooled(&poolable)) << state;
    EXPECT_EQ(VARIANT_FALSE, poolable) << state;
    EXPECT_FALSE(controls.native->CanBePooled()) << state;
  };
  expectNotPoolable("new");
  EXPECT_EQ(S_OK, controls.automation->Activate());
  expectNotPoolable("activated");
  EXPECT_EQ(S_OK, controls.automation->Deactivate());
  expectNotPoolable("deactivated");
}

TEST_F(TransactionTest, AStoreVotesCompleteOnceAndOnlyAfterThePathIsStored) {
  for (bool native : {false, true}) {
    Activity activity;
    ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
    ASSERT_TRUE(store);
    Controls controls = ControlsOf(store.Get());
    // The casts to void give both branches one type and drop the results; a failed activation
    // would show as a missing vote below.
    native ? (void)controls.native->Activate() : (void)controls.automation->Activate();
    comframe::Variant path;
    // Stays as it is if the observer never runs, which keeps a missing vote apart from a vote cast
    // while the path was still empty.
    std::wstring pathAtVote = L"<no vote>";
    activity.Observe([&](const std::wstring&) { pathAtVote = TextOf(*path.Get()); });
    EXPECT_EQ(L"", CallStore(store.Get(), OwnedText(L"voted"), path.Get()).text);
    // The whole record is compared, so a second vote or an abort beside this one would fail too.
    EXPECT_EQ(L"complete", activity.Votes()) << (native ? "IObjectControl" : "ObjectControl");
    ASSERT_EQ(VT_BSTR, V_VT(path.Get()));
    EXPECT_EQ(Text(V_BSTR(path.Get())), pathAtVote);
  }
}

TEST_F(TransactionTest, AFailedStoreVotesAbortOnceAfterTheFileIsClosed) {
  Activity activity;
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  ASSERT_EQ(S_OK, ControlsOf(store.Get()).automation->Activate());
  std::vector<std::wstring> filesAtVote;
  bool closedAtVote = false;
  // The look at the disk has to happen inside the vote: once the store has returned, a file closed
  // too late would look the same as one closed in time.
  activity.Observe([&](const std::wstring&) {
    filesAtVote = NewFilesSince(before_, SystemTempDirectory());
    // The size is checked first, since filesAtVote[0] exists only when a file was found.
    closedAtVote = filesAtVote.size() == 1 && ClosedOnDisk(SystemTempDirectory() + filesAtVote[0]);
  });
  LONG number = 0;
  VARIANT holder{};
  V_VT(&holder) = VT_BYREF | VT_I4;  // a variable that cannot take a path: the last step fails
  V_I4REF(&holder) = &number;
  std::wstring result = CallStore(store.Get(), OwnedText(L"written, then refused"), &holder).text;
  EXPECT_EQ(L"qpGetUploadedFile.GetUploadFile Error:13:Type mismatch", result);
  EXPECT_EQ(L"abort", activity.Votes());
  EXPECT_EQ(1u, filesAtVote.size());
  EXPECT_TRUE(closedAtVote) << "the file is closed before the abort vote";
}

// Data with no text form (Null) is answered and voted on as before, and leaves no file.
TEST_F(TransactionTest, DataWithNoTextFormVotesAbortAndLeavesNoFile) {
  Activity activity;
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  ASSERT_EQ(S_OK, ControlsOf(store.Get()).automation->Activate());
  // Taken just before the store, so that only files made by the call can count as new.
  before_ = FilesIn(SystemTempDirectory());
  comframe::Variant path = OwnedText(L"kept");
  EXPECT_EQ(L"qpGetUploadedFile.GetUploadFile Error:94:Invalid use of Null", CallStore(store.Get(), Owned(NullVariant()), path.Get()).text);
  EXPECT_EQ(L"abort", activity.Votes());
  EXPECT_EQ(L"kept", TextOf(*path.Get()));
  EXPECT_TRUE(NewFilesSince(before_, SystemTempDirectory()).empty());
}

TEST_F(TransactionTest, AMissingTemporaryDirectoryVotesAbort) {
  Activity activity;
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  ASSERT_EQ(S_OK, ControlsOf(store.Get()).native->Activate());
  std::wstring missing = SystemTempDirectory() + L"missing-" + std::to_wstring(GetCurrentProcessId());
  comframe::Variant path;
  std::wstring result;
  {
    EnvironmentOverride tmp(L"TMP", missing), temp(L"TEMP", missing);
    // Only the store runs under the override; activation came before it, with the usual directory.
    result = CallStore(store.Get(), OwnedText(L"data"), path.Get()).text;
  }
  EXPECT_EQ(0u, result.rfind(L"qpGetUploadedFile.GetUploadFile Error:", 0)) << result;
  EXPECT_EQ(L"abort", activity.Votes());
  // A failed store leaves the path variant as it was made, not even turned into an empty string.
  EXPECT_EQ(VT_EMPTY, V_VT(path.Get()));
}

TEST_F(TransactionTest, NoVoteWithoutAnActivationOrAfterDeactivation) {
  Activity activity;
  ComPtr<_GetUploadedFile> never = NewGetUploadedFile(), deactivated = NewGetUploadedFile();
  ASSERT_TRUE(never && deactivated);
  Controls controls = ControlsOf(deactivated.Get());
  ASSERT_EQ(S_OK, controls.automation->Activate());
  ASSERT_EQ(S_OK, controls.automation->Deactivate());
  // Both stores run while the activity has a context, so the missing votes come from the state of
  // each store and not from a lack of anything to vote on. The storing itself works as usual.
  for (_GetUploadedFile* store : {never.Get(), deactivated.Get()}) {
    comframe::Variant path;
    EXPECT_EQ(L"", CallStore(store, OwnedText(L"unvoted"), path.Get()).text);
    EXPECT_EQ(VT_BSTR, V_VT(path.Get()));
  }
  EXPECT_EQ(L"", activity.Votes());
}

TEST_F(TransactionTest, WithoutAnObjectContextActivationSucceedsAndStoresWork) {
  Activity activity;
  // `activity` itself lives on, so its record of votes can still be read at the end.
  ASSERT_EQ(S_OK, activity.Control()->EndActivity());  // GetObjectContext now fails
  ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
  ASSERT_TRUE(store);
  Controls controls = ControlsOf(store.Get());
  EXPECT_EQ(S_OK, controls.automation->Activate());
  comframe::Variant path;
  EXPECT_EQ(L"", CallStore(store.Get(), OwnedText(L"no context"), path.Get()).text);
  EXPECT_EQ(VT_BSTR, V_VT(path.Get()));
  EXPECT_EQ(L"", activity.Votes());
  EXPECT_EQ(S_OK, controls.automation->Deactivate());
}

// One application server per thread, made at the thread's first activation.
TEST_F(TransactionTest, EachThreadMakesOneApplicationServerAndReusesIt) {
  // The count carries over from one activity to the next on the same thread, so each result
  // includes the servers of earlier calls there.
  auto serversAfterActivations = [](int activations) {
    Activity activity;  // makes one server of its own
    for (int i = 0; i < activations; ++i) {
      // Each store is released at the end of its round, so a server that is reused has to outlive
      // the store whose activation made it.
      ComPtr<_GetUploadedFile> store = NewGetUploadedFile();
      ControlsOf(store.Get()).automation->Activate();
    }
    LONG count = -1;
    activity.Control()->ServersCreated(&count);
    return count;
  };
  // One server for the activity and one for the three activations; a server for each activation
  // would give 1 + 3 = 4.
  EXPECT_EQ(2, serversAfterActivations(3));
  // The 2 from before plus the new activity's own.
  EXPECT_EQ(3, serversAfterActivations(2)) << "only the test's own server is new: activations reuse the first";
  LONG otherThread = -1;
  std::thread([&] {
    // COM is set up per thread, so this one needs its own call before it can create objects. The
    // lambda has released its pointers by the time CoUninitialize runs.
    CoInitialize(nullptr);
    otherThread = serversAfterActivations(2);
    CoUninitialize();
  }).join();
  // Counted from nothing on the new thread: 1 for its activity and 1 for its activations. A count
  // shared with the first thread would have gone on from 3.
  EXPECT_EQ(2, otherThread);
}

}  // namespace
