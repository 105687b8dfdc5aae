// Self-registration of QPGetUploadedFile.dll: what regsvr32 enters and what regsvr32 /u removes,
// leaving the transaction server's own interface entries alone.
#include "com_test.h"

namespace {

using namespace testing_support;

// Names the interface whose entry belongs to the transaction server. The first test expects the
// key to be absent and the second one creates it, so the second must delete it again or the two
// would depend on their order.
constexpr wchar_t kObjectControlKey[] = L"Interface\\{7DC41850-0C31-11D0-8B79-00AA00B8A790}";

class StoreRegistrationTest : public ComTest {};

TEST_F(StoreRegistrationTest, RegistersTheClassItsInterfaceAndTypeLibrary) {
  std::wstring clsid = GuidText(CLSID_GetUploadedFile);
  std::wstring path = RegisteredLibraryPath(CLSID_GetUploadedFile);
  EXPECT_NE(std::wstring::npos, path.find(L"QPGetUploadedFile.dll")) << std::string(path.begin(), path.end());
  EXPECT_EQ(L"Apartment", RegistryValue(L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(L"QPGetUploadFile.GetUploadedFile", RegistryValue(L"CLSID\\" + clsid + L"\\ProgID"));
  EXPECT_EQ(GuidText(LIBID_QPGetUploadFile), RegistryValue(L"CLSID\\" + clsid + L"\\TypeLib"));
  EXPECT_EQ(clsid, RegistryValue(L"QPGetUploadFile.GetUploadedFile\\CLSID"));
  std::wstring dual = L"Interface\\" + GuidText(IID__GetUploadedFile);
  EXPECT_EQ(L"_GetUploadedFile", RegistryValue(dual));
  EXPECT_EQ(GuidText(LIBID_QPGetUploadFile), RegistryValue(dual + L"\\TypeLib"));
  // The number after the version is the language, 0 meaning neutral, and below it comes one key
  // per system. The value there must be the same path that InprocServer32 gives for the class.
  std::wstring typelib = L"TypeLib\\" + GuidText(LIBID_QPGetUploadFile) + L"\\5.0";
  EXPECT_EQ(L"QPGetUploadFile", RegistryValue(typelib));
  EXPECT_EQ(path, RegistryValue(typelib + L"\\0\\" + kThisSystem));
  EXPECT_FALSE(RegistryKeyExists(kObjectControlKey)) << "the transaction server's interface is not ours to enter";
}

// The path and the state of the other bitness are both read before regsvr32 /u runs, because the
// path comes from the very entries that it deletes.
TEST_F(StoreRegistrationTest, Regsvr32UnregisterRemovesOurEntriesOnlyAndRegisterRestoresThem) {
  std::wstring path = RegisteredLibraryPath(CLSID_GetUploadedFile);
  // The entry that an installed transaction server has for its own interface.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, kObjectControlKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                           &key, nullptr));
  // The size is in bytes and includes the terminator, as REG_SZ data requires: 13 letters and the
  // null make 14 units, 28 bytes.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ObjectControl"), sizeof(L"ObjectControl"));
  RegCloseKey(key);

  bool otherRegistered = RegisteredForOtherBitness(CLSID_GetUploadedFile);
  ASSERT_EQ(0u, RunRegsvr32(L"/s /u", path));
  for (const std::wstring& gone :
       {L"CLSID\\" + GuidText(CLSID_GetUploadedFile), L"Interface\\" + GuidText(IID__GetUploadedFile)})
    EXPECT_FALSE(RegistryKeyExists(gone)) << std::string(gone.begin(), gone.end());
  ExpectSharedEntriesAfterUnregistering(CLSID_GetUploadedFile, L"QPGetUploadFile.GetUploadedFile",
                                        LIBID_QPGetUploadFile, L"5.0", otherRegistered);
  EXPECT_EQ(L"ObjectControl", RegistryValue(kObjectControlKey)) << "another library's entry stays";
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kObjectControlKey);

  // Registering again restores the class for whatever runs next, and creating an object by ProgID
  // shows that the entries work together, not merely that they exist.
  ASSERT_EQ(0u, RunRegsvr32(L"/s", path));
  ComPtr<IUnknown> object;
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"QPGetUploadFile.GetUploadedFile", &clsid));
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.GetAddressOf())));
}

}  // namespace
