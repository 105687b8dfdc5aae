// What the tests of the libraries share: COM started per test, objects made through the COM
// runtime by ProgID, and the thread's error object read back.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QPGetUploadedFile.h"
#include "QPZuvOdioadFile.h"
#include "comframe/ownership.h"

namespace testing_support {

using Microsoft::WRL::ComPtr;

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CoInitialize(nullptr)); }
  void TearDown() override { CoUninitialize(); }
};

// A new UploadFile, created by its ProgID through the COM runtime.
ComPtr<_UploadFile> NewUploadFile();

// A new GetUploadedFile, created by its ProgID through the COM runtime.
ComPtr<_GetUploadedFile> NewGetUploadedFile();

// The path of the registered library file (from its InprocServer32 key).
std::wstring RegisteredLibraryPath(REFCLSID clsid);

struct ThreadError {
  bool present = false;
  std::wstring source;
  std::wstring description;
  GUID guid{};
};
ThreadError TakeThreadError();

std::wstring Text(BSTR text);
std::wstring TextOf(const VARIANT& value);

// IDispatch helpers: invoke a member by name with arguments given in the caller's order. The call
// takes the arguments over and frees them.
HRESULT InvokeByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<VARIANT> arguments,
                     VARIANT* result = nullptr, EXCEPINFO* exception = nullptr);

// Exception information that frees its texts.
struct Exception : EXCEPINFO {
  Exception() : EXCEPINFO{} {}
  Exception(const Exception&) = delete;
  Exception& operator=(const Exception&) = delete;
  ~Exception();
};

// New Variants, owned by whoever they are handed to: InvokeByName, ArrayVariant or Owned.
VARIANT TextVariant(std::wstring_view text);
VARIANT NumberVariant(LONG number);
VARIANT BooleanVariant(bool truth);
VARIANT NullVariant();
VARIANT MissingVariant();
// A one-dimensional array with lower bound 0 that takes the items over.
VARIANT ArrayVariant(std::vector<VARIANT> items);
// A script variable, as a by-reference argument refers to it.
VARIANT ReferenceTo(VARIANT* variable);

// Owners for what a test keeps. A Variant also stands for a caller's variable where a parameter
// takes a BSTR* or SAFEARRAY** (&V_BSTR, &V_ARRAY): whatever the call leaves in it is freed with it.
comframe::Variant Owned(VARIANT value);
comframe::Variant OwnedText(std::wstring_view text);
comframe::Bstr BstrOf(std::wstring_view text);

std::wstring RegistryValue(const std::wstring& key, const wchar_t* name = nullptr);
// view: 0 for the program's own view of the classes root, or KEY_WOW64_32KEY / KEY_WOW64_64KEY.
bool RegistryKeyExists(const std::wstring& key, REGSAM view = 0);
std::wstring GuidText(REFGUID guid);

// regsvr32 with these options on the library file; its exit code.
DWORD RunRegsvr32(const std::wstring& options, const std::wstring& path);

// The build under test and the other bitness, which ./dev registers in the same prefix: each has
// its own view of CLSID and Interface, while the ProgIDs and the type libraries' keys (a subkey
// per system kind) are shared, as on a 64-bit Windows.
#ifdef _WIN64
constexpr wchar_t kThisSystem[] = L"win64";
constexpr wchar_t kOtherSystem[] = L"win32";
constexpr REGSAM kOtherView = KEY_WOW64_32KEY;
#else
constexpr wchar_t kThisSystem[] = L"win32";
constexpr wchar_t kOtherSystem[] = L"win64";
constexpr REGSAM kOtherView = KEY_WOW64_64KEY;
#endif

bool RegisteredForOtherBitness(REFCLSID clsid);

// After regsvr32 /u of this build's library: the shared ProgID and type library key stay for the
// other bitness while it still serves the class, and are gone once the last one is unregistered.
// typeLibraryVersion: "6.1", say.
void ExpectSharedEntriesAfterUnregistering(REFCLSID clsid, const wchar_t* progId, REFGUID libid,
                                           const wchar_t* typeLibraryVersion, bool otherRegistered);

}  // namespace testing_support
