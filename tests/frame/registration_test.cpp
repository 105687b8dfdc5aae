// Self-registration: the registry entries that regsvr32 makes, and that regsvr32 /u removes.
#include "com_test.h"
#include "page.h"

namespace {

using namespace testing_support;

// Registered next to IID__UploadFile under the same interface name and type library, so both
// entries must be written and removed together.
constexpr IID kEarlierUploadFile = {0x24B84B04, 0x09CD, 0x4C06, {0xA2, 0x07, 0x51, 0xCC, 0xCA, 0x62, 0x45, 0xFE}};

// Callers append the version, such as \6.1, and below it the language and system subkeys.
std::wstring TypeLibraryKey() { return L"TypeLib\\" + GuidText(LIBID_QPZUVOdioadFile); }

class RegistrationTest : public ComTest {};

TEST_F(RegistrationTest, RegistersClassProgIdInterfacesAndTypeLibrary) {
  std::wstring clsid = GuidText(CLSID_UploadFile);
  std::wstring path = RegisteredLibraryPath(CLSID_UploadFile);
  EXPECT_NE(std::wstring::npos, path.find(L"QPZuvOdioadFile.dll")) << path;
  // Apartment makes COM run each object's calls on the thread of the single-threaded apartment
  // that it belongs to.
  EXPECT_EQ(L"Apartment", RegistryValue(L"CLSID\\" + clsid + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(L"QPZUVOdioadFile.UploadFile", RegistryValue(L"CLSID\\" + clsid + L"\\ProgID"));
  EXPECT_EQ(GuidText(LIBID_QPZUVOdioadFile), RegistryValue(L"CLSID\\" + clsid + L"\\TypeLib"));
  // The way back from the ProgID to the class. CLSIDFromProgID depends on it, while the ProgID
  // entry above serves the opposite direction.
  EXPECT_EQ(clsid, RegistryValue(L"QPZUVOdioadFile.UploadFile\\CLSID"));
  for (const IID* iid : {&IID__UploadFile, &kEarlierUploadFile}) {
    std::wstring key = L"Interface\\" + GuidText(*iid);
    EXPECT_EQ(L"_UploadFile", RegistryValue(key));
    // This is the system's automation marshaler. It works from the type library, so the TypeLib
    // entry checked next is needed for calls between apartments.
    EXPECT_EQ(L"{00020424-0000-0000-C000-000000000046}", RegistryValue(key + L"\\ProxyStubClsid32"));
    EXPECT_EQ(GuidText(LIBID_QPZUVOdioadFile), RegistryValue(key + L"\\TypeLib"));
  }
  std::wstring typelib = TypeLibraryKey() + L"\\6.1";
  EXPECT_EQ(L"QPZUVOdioadFile", RegistryValue(typelib));
  // The 0 is the neutral language. The library file itself holds the type library, so the path
  // equals the registered server path.
  EXPECT_EQ(path, RegistryValue(typelib + L"\\0\\" + kThisSystem));
  // The same library also registers the accumulator class, which a capture needs to create.
  EXPECT_TRUE(RegistryKeyExists(L"CLSID\\" + GuidText(CLSID_StringAccumulator) + L"\\InprocServer32"));
}

// The file version is the type library's version with the release number (from the build).
TEST_F(RegistrationTest, VersionResourceMarksTheLibraryAsSelfRegistering) {
  std::wstring path = RegisteredLibraryPath(CLSID_UploadFile);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
  // Looks up one text in the block for US English and Unicode. The returned pointer leads into
  // data, so the text is copied out.
  auto entry = [&](const wchar_t* name) -> std::wstring {
    wchar_t* value = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A missing entry gets a text of its own, so it cannot be mistaken for one that exists without
    // a value.
    if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return L"<missing>";
    return length ? std::wstring(value) : std::wstring();
  };
  EXPECT_EQ(L"", entry(L"OLESelfRegister"));
  EXPECT_EQ(L"QPZuvOdioadFile", entry(L"InternalName"));
  EXPECT_EQ(L"QPZuvOdioadFile.dll", entry(L"OriginalFilename"));

  ComPtr<ITypeLib> types;
  // REGKIND_NONE reads the type library without registering it, so this test leaves the registry
  // as it was.
  ASSERT_EQ(S_OK, LoadTypeLibEx(path.c_str(), REGKIND_NONE, types.GetAddressOf()));
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, types->GetLibAttr(&attributes));
  // The numbers are copied before ReleaseTLibAttr, since the structure must not be read
  // afterwards.
  WORD major = attributes->wMajorVerNum, minor = attributes->wMinorVerNum;
  types->ReleaseTLibAttr(attributes);
  std::wstring version = std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." +
                         std::to_wstring(RELEASE_NUMBER) + L".0";
  EXPECT_EQ(version, entry(L"FileVersion"));
  EXPECT_EQ(version, entry(L"ProductVersion"));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first, so the major number lands in the high word: 6.1 becomes
  // 0x00060001.
  EXPECT_EQ(MAKELONG(minor, major), fixed->dwFileVersionMS);
  EXPECT_EQ(MAKELONG(0, RELEASE_NUMBER), fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
}

TEST_F(RegistrationTest, Regsvr32UnregisterRemovesEverythingAndRegisterRestoresIt) {
  std::wstring path = RegisteredLibraryPath(CLSID_UploadFile);
  // Read before anything is removed. 32-bit and 64-bit registrations share the ProgID and type
  // library entries, so what should remain afterwards depends on the other one.
  bool otherRegistered = RegisteredForOtherBitness(CLSID_UploadFile);
  ASSERT_EQ(0u, RunRegsvr32(L"/s /u", path));
  EXPECT_EQ(0u, RunRegsvr32(L"/s /u", path)) << "unregistering what is unregistered already";
  ComPtr<IUnknown> object;
  // The failed creation leaves the pointer empty, so it can be filled after registering again.
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_UploadFile, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.GetAddressOf()))));
  for (const std::wstring& key :
       {L"CLSID\\" + GuidText(CLSID_UploadFile), L"CLSID\\" + GuidText(CLSID_StringAccumulator),
        L"Interface\\" + GuidText(IID__UploadFile), L"Interface\\" + GuidText(kEarlierUploadFile),
        L"Interface\\" + GuidText(IID_IStringAccumulator)})
    EXPECT_FALSE(RegistryKeyExists(key)) << std::string(key.begin(), key.end());
  ExpectSharedEntriesAfterUnregistering(CLSID_UploadFile, L"QPZUVOdioadFile.UploadFile", LIBID_QPZUVOdioadFile,
                                        L"6.1", otherRegistered);

  // Registration is machine state that the other tests rely on, so it has to be restored here.
  // Creating the object by its ProgID then checks the ProgID and class entries together.
  ASSERT_EQ(0u, RunRegsvr32(L"/s", path));
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"QPZUVOdioadFile.UploadFile", &clsid));
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.GetAddressOf())));
  EXPECT_EQ(path, RegistryValue(TypeLibraryKey() + L"\\6.1\\0\\" + kThisSystem));
}

TEST_F(RegistrationTest, CaptureWithoutARegisteredAccumulatorFailsWith429) {
  std::wstring path = RegisteredLibraryPath(CLSID_UploadFile);
  std::wstring key = L"CLSID\\" + GuidText(CLSID_StringAccumulator);
  // Removes only the accumulator's class. The upload class stays registered, so the object can
  // still be created and the failure comes later, during the capture.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()));
  {
    Page page(MultipartBody().Field("a", "b").Finish());
    ComPtr<_UploadFile> upload = page.StartUpload();
    EXPECT_EQ(L"429:ActiveX component can't create object", CallInitialise(upload.Get()));
    // One read shows the order of work: the request body is read first, and the accumulator is
    // created only after that.
    EXPECT_EQ(1, page.BinaryReadCalls()) << "the first line was scanned before";
  }
  // Registering again restores the deleted key. The same body must then pass, which ties the
  // failure to the key alone.
  ASSERT_EQ(0u, RunRegsvr32(L"/s", path));
  Page page(MultipartBody().Field("a", "b").Finish());
  // The temporary pointer returned by StartUpload lives until the end of the full expression, so
  // the raw pointer stays valid during the call.
  EXPECT_EQ(L"", CallInitialise(page.StartUpload().Get()));
}

// The same after captures that found the class registered, and once more after registering again:
// each capture asks afresh.
TEST_F(RegistrationTest, CaptureAfterTheAccumulatorsKeyWentFailsWith429AndSucceedsOnceItIsBack) {
  std::wstring path = RegisteredLibraryPath(CLSID_UploadFile);
  std::wstring key = L"CLSID\\" + GuidText(CLSID_StringAccumulator);
  // Every capture uses a new page and a new upload object, so anything remembered between captures
  // would have to be held by the library itself.
  auto capture = [] {
    Page page(MultipartBody().Field("a", "b").Finish());
    return CallInitialise(page.StartUpload().Get());
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(L"", capture()) << "round " << round;
    // Repeated to give the library a chance to keep the class after a success. If it did, the
    // captures after the key is deleted would wrongly succeed.
    EXPECT_EQ(L"", capture()) << "round " << round;
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()));
    EXPECT_EQ(L"429:ActiveX component can't create object", capture()) << "round " << round;
    EXPECT_EQ(L"429:ActiveX component can't create object", capture()) << "round " << round;
    // Puts the key back for the next round, whose first capture shows that the earlier failure was
    // not remembered either.
    ASSERT_EQ(0u, RunRegsvr32(L"/s", path));
  }
  EXPECT_EQ(L"", capture());
}

}  // namespace
