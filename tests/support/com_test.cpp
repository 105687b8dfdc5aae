/*
 * Creates the objects under test by ProgID, reads and changes their registration, and converts
 * between C++ values and automation types. Failures mostly come back as marker texts such as
 * "<missing>" or as null pointers, so that a comparison in the test shows them. The functions
 * ending in Variant make raw values that somebody must free; Owned takes one over, and
 * InvokeByName frees the arguments it is given. ReferenceTo is the exception, since it only points
 * at a variable of the caller's.
 */
#include "com_test.h"

#include <algorithm>

namespace testing_support {

// A failure is recorded here and null is returned, so the caller still has to check the pointer
// before using it.
ComPtr<_UploadFile> NewUploadFile() {
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(L"QPZUVOdioadFile.UploadFile", &clsid));
  ComPtr<_UploadFile> object;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.GetAddressOf())));
  return object;
}

std::wstring GuidText(REFGUID guid) {
  // A GUID in braces takes 38 characters and the terminator one more, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// A null name reads the key's default value. "<missing>" also stands for a value that is not
// REG_SZ or does not fit the buffer.
std::wstring RegistryValue(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[1024] = {};
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return L"<missing>";
  return buffer;
}

// The view is added to the access rights and selects the 32-bit or 64-bit registry; 0 keeps the
// process's own.
bool RegistryKeyExists(const std::wstring& key, REGSAM view) {
  comframe::UniqueKey handle;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, handle.Put()) == ERROR_SUCCESS;
}

// Unlike NewUploadFile it records nothing on failure, so a null result is the only sign.
ComPtr<_GetUploadedFile> NewGetUploadedFile() {
  CLSID clsid{};
  ComPtr<_GetUploadedFile> store;
  if (SUCCEEDED(CLSIDFromProgID(L"QPGetUploadFile.GetUploadedFile", &clsid)))
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(store.GetAddressOf()));
  return store;
}

std::wstring RegisteredLibraryPath(REFCLSID clsid) {
  return RegistryValue(L"CLSID\\" + GuidText(clsid) + L"\\InprocServer32");
}

ThreadError TakeThreadError() {
  ThreadError error;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call finds none
  // and `present` stays as it was made.
  if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return error;
  error.present = true;
  comframe::Bstr source, description;
  info->GetSource(source.Put());
  error.source = Text(source.Get());
  info->GetDescription(description.Put());
  error.description = Text(description.Get());
  info->GetGUID(&error.guid);
  return error;
}

// A null BSTR counts as empty text. The length comes from the string itself, so embedded nulls are
// kept.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The conversion goes into a copy, so the value keeps its type. The cast is there only because the
// function's parameter is not const.
std::wstring TextOf(const VARIANT& value) {
  comframe::Variant copy;
  if (FAILED(VariantChangeType(copy.Get(), const_cast<VARIANT*>(&value), 0, VT_BSTR))) return L"<not text>";
  return Text(V_BSTR(copy.Get()));
}

HRESULT InvokeByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<VARIANT> arguments,
                     VARIANT* result, EXCEPINFO* exception) {
  std::vector<comframe::Variant> owned;  // freed however the call ends; a reference frees nothing
  for (const VARIANT& argument : arguments) owned.push_back(Owned(argument));
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // Automation expects the last argument first: (index, value) is passed as {value, index}. These
  // are plain copies of the VARIANTs in `owned` and must not be cleared as well.
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // A property assignment must name its new value with DISPID_PROPERTYPUT. Named arguments come
    // first in the array, and the reversal has put the value there.
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  Exception ignored;
  UINT argError = 0;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception ? exception : &ignored,
                        &argError);
}

// SysFreeString accepts null, so strings that were never filled in do no harm.
Exception::~Exception() {
  SysFreeString(bstrSource);
  SysFreeString(bstrDescription);
  SysFreeString(bstrHelpFile);
}

namespace {

VARIANT OfType(VARTYPE type) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = type;
  return value;
}

}  // namespace

VARIANT TextVariant(std::wstring_view text) {
  VARIANT value = OfType(VT_BSTR);
  V_BSTR(&value) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return value;
}

VARIANT NumberVariant(LONG number) {
  VARIANT value = OfType(VT_I4);
  V_I4(&value) = number;
  return value;
}

VARIANT BooleanVariant(bool truth) {
  VARIANT value = OfType(VT_BOOL);
  V_BOOL(&value) = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return value;
}

VARIANT NullVariant() { return OfType(VT_NULL); }

// This error code is how automation marks an optional argument that was left out.
VARIANT MissingVariant() {
  VARIANT value = OfType(VT_ERROR);
  V_ERROR(&value) = DISP_E_PARAMNOTFOUND;
  return value;
}

// Takes over the items: they are copied bit by bit, so their strings now belong to the array and
// the caller must not free them. An empty list gives an array of no elements.
VARIANT ArrayVariant(std::vector<VARIANT> items) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(items.size()), 0};
  VARIANT value = OfType(VT_ARRAY | VT_VARIANT);
  V_ARRAY(&value) = SafeArrayCreate(VT_VARIANT, 1, &bound);
  void* data = nullptr;
  if (!items.empty() && SUCCEEDED(SafeArrayAccessData(V_ARRAY(&value), &data))) {
    std::copy(items.begin(), items.end(), static_cast<VARIANT*>(data));
    SafeArrayUnaccessData(V_ARRAY(&value));
  }
  return value;
}

// Owns nothing, so the variable must outlive the reference.
VARIANT ReferenceTo(VARIANT* variable) {
  VARIANT reference = OfType(VT_BYREF | VT_VARIANT);
  V_VARIANTREF(&reference) = variable;
  return reference;
}

comframe::Variant Owned(VARIANT value) {
  comframe::Variant owner;
  *owner.Put() = value;
  return owner;
}

comframe::Variant OwnedText(std::wstring_view text) { return Owned(TextVariant(text)); }

comframe::Bstr BstrOf(std::wstring_view text) {
  comframe::Bstr owner;
  *owner.Put() = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return owner;
}

DWORD RunRegsvr32(const std::wstring& options, const std::wstring& path) {
  // The quotes keep a path with spaces in one piece. CreateProcessW may write into the command
  // line, hence the modifiable buffer.
  std::wstring command = L"regsvr32.exe " + options + L" \"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return GetLastError();
  const comframe::UniqueHandle thread(process.hThread), running(process.hProcess);
  // If the minute runs out, the exit code read below is STILL_ACTIVE, 259, which a test expecting
  // 0 reports as a failure.
  WaitForSingleObject(running.Get(), 60000);
  DWORD code = 1;
  GetExitCodeProcess(running.Get(), &code);
  return code;
}

bool RegisteredForOtherBitness(REFCLSID clsid) {
  return RegistryKeyExists(L"CLSID\\" + GuidText(clsid) + L"\\InprocServer32", kOtherView);
}

// The ProgID and the type library key are shared by both bitnesses. This system's library path
// must go in either case, but the shared keys may go only when the other bitness was not
// registered. The caller therefore has to find that out before it unregisters.
void ExpectSharedEntriesAfterUnregistering(REFCLSID clsid, const wchar_t* progId, REFGUID libid,
                                           const wchar_t* typeLibraryVersion, bool otherRegistered) {
  std::wstring typelib = L"TypeLib\\" + GuidText(libid);
  std::wstring systems = typelib + L"\\" + typeLibraryVersion + L"\\0\\";
  EXPECT_FALSE(RegistryKeyExists(systems + kThisSystem));
  CLSID found{};
  if (otherRegistered) {
    EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &found)) << "the other bitness still serves the ProgID";
    EXPECT_TRUE(RegistryKeyExists(systems + kOtherSystem));
    EXPECT_TRUE(RegisteredForOtherBitness(clsid));
  } else {
    EXPECT_TRUE(FAILED(CLSIDFromProgID(progId, &found)));
    EXPECT_FALSE(RegistryKeyExists(progId));
    EXPECT_FALSE(RegistryKeyExists(typelib));
  }
}

}  // namespace testing_support
