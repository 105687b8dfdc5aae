// QPTestHost.Context: the substitute host's scripting context for scripts. Its IDispatch is the
// control interface ITestHostContext; its IScriptingContext (through the virtual table) is the
// host's own context from asphost_objects, to which it forwards.
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "QPTestHost.h"
#include "asp_objects.h"
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/object.h"
#include "comframe/ownership.h"

namespace {

using portable::Raise;

// Automation treats a null BSTR as empty text. The length comes from SysStringLen and not from a
// terminator, so characters after an embedded zero are kept.
std::wstring WideOf(BSTR text) { return std::wstring(text ? text : L"", text ? SysStringLen(text) : 0u); }

// A character 0..255 is that byte. Above 255, the ANSI code page's character for a byte stands
// for that byte, since VBScript's Chr(128) gives U+20AC under 1252 and Wine's VBScript has no ChrW.
std::vector<std::uint8_t> BytesOfText(BSTR text) {
  // Built once, on the first call, as it has 65,536 entries: the byte for a character, or -1 for
  // none. Characters up to 0xFF are left out because the loop below takes them as they are. Under
  // 1252, byteOf[0x20AC] becomes 128.
  static const std::vector<std::int16_t> byteOf = [] {
    std::vector<std::int16_t> bytes(0x10000, -1);
    const portable::ByteChars& chars = comframe::AnsiByteChars().Chars();
    for (int byte = 0; byte < 256; ++byte)
      if (chars[byte] > 0xFF) bytes[chars[byte]] = static_cast<std::int16_t>(byte);
    return bytes;
  }();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text ? SysStringLen(text) : 0);
  for (wchar_t character : WideOf(text)) {
    int byte = character <= 0xFF ? character : byteOf[character];
    // One character without a byte refuses the whole text; nothing is dropped or replaced, so the
    // body can't differ silently from what the script wrote.
    if (byte < 0) Raise(portable::kInvalidArgument);
    bytes.push_back(static_cast<std::uint8_t>(byte));
  }
  return bytes;
}

std::vector<std::uint8_t> BytesOfFile(const std::wstring& path) {
  // Sharing for reading alone makes the open fail while another handle has the file open for
  // writing. That case, like denied access, ends in kPathFileAccessError below.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) Raise(portable::kFileNotFound);
    if (code == ERROR_PATH_NOT_FOUND) Raise(portable::kPathNotFound);
    Raise(portable::kPathFileAccessError);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  DWORD got = 0;
  BOOL read;
  // At the end of the file ReadFile succeeds with got at 0, while an error makes it return FALSE.
  // Both end the loop, so `read` is kept for the check after it. An empty file gives an empty
  // vector.
  while ((read = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  // Closed before the result is checked, because Raise leaves the function.
  CloseHandle(file);
  if (!read) Raise(portable::kDeviceIoError);
  return bytes;
}

// An HRESULT as a script writes it: negative, as the unsigned hexadecimal of JScript, or an error
// number 1..65535; 0 for none.
HRESULT FailureOf(const VARIANT& given) {
  comframe::Variant number;
  // A double holds every 32-bit integer exactly, signed or unsigned, so both spellings of an
  // HRESULT survive. Empty converts to 0 and so means no failure; Null does not convert and is a
  // type mismatch.
  if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(&comframe::Dereferenced(given)), 0, VT_R8)))
    Raise(portable::kTypeMismatch);
  double value = V_R8(number.Get());
  // Refuses fractions such as 0.5, and NaN as well, since it compares unequal to itself.
  if (value != std::floor(value)) Raise(portable::kInvalidArgument);
  if (value == 0) return S_OK;
  if (value >= 1 && value <= 0xFFFF) return comframe::HResultOf(static_cast<std::int32_t>(value));
  if (value >= -2147483648.0 && value < 0) return static_cast<HRESULT>(value);
  // JScript's 0x80004005 arrives as 2147500037; going through ULONG turns it into -2147467259,
  // which is E_FAIL. A direct cast of so large a double to a signed 32-bit type would be
  // undefined.
  if (value >= 2147483648.0 && value <= 4294967295.0) return static_cast<HRESULT>(static_cast<ULONG>(value));
  // Reached by 65536 to 2147483647 and by numbers beyond 32 bits. As an HRESULT, a positive number
  // means success, so FAILED would not notice it and the switch would do nothing.
  Raise(portable::kInvalidArgument);
}

// Both interfaces work on one host_: the control members write the settings and read the counters
// in host_.state, and the objects from host_.context consult the same state when called. A change
// made here therefore shows in the next host call, even on a Request obtained earlier.
class ContextObject final : public comframe::DualObject<ContextObject, ITestHostContext, IScriptingContext> {
 public:
  static constexpr char16_t kErrorSource[] = u"QPTestHost.Context";

  // host_ is filled here, and the other members use its context and state without a check, so this
  // must succeed before they are called. The catch turns an exception, such as a failed
  // allocation, into an HRESULT, because none may cross a COM boundary.
  HRESULT Initialize() {
    try {
      host_ = host::MakeContext();
      return S_OK;
    } catch (...) {
      return comframe::HResultOf(portable::CaughtError().number);
    }
  }

  // IScriptingContext: the host's own.
  STDMETHODIMP get_Request(IRequest** request) override { return host_.context->get_Request(request); }
  STDMETHODIMP get_Response(IResponse** response) override { return host_.context->get_Response(response); }
  // The host's context answers E_NOTIMPL for Server, and likewise for Session and Application.
  STDMETHODIMP get_Server(IServer** server) override { return host_.context->get_Server(server); }
  STDMETHODIMP get_Session(ISessionObject** session) override { return host_.context->get_Session(session); }
  STDMETHODIMP get_Application(IApplicationObject** application) override {
    return host_.context->get_Application(application);
  }

  // ITestHostContext
  STDMETHODIMP SetBodyText(BSTR text) override {
    // The text is converted in full before SetBody runs, so a character that can't be a byte
    // leaves the old body and read position as they were.
    return comframe::Method(this, [&] { SetBody(BytesOfText(text)); });
  }
  STDMETHODIMP LoadBody(BSTR path) override {
    return comframe::Method(this, [&] { SetBody(BytesOfFile(WideOf(path))); });
  }
  STDMETHODIMP get_BodyLength(LONG* length) override {
    return Get(length, static_cast<LONG>(Settings().body.size()));
  }

  STDMETHODIMP get_TotalBytes(LONG* total) override {
    // An override changes the reported total and nothing else: with a body of 10 bytes and a total
    // of 500, BinaryRead still has 10 bytes to give.
    return Get(total, Settings().totalBytes.value_or(static_cast<LONG>(Settings().body.size())));
  }
  STDMETHODIMP put_TotalBytes(LONG total) override {
    Settings().totalBytes = total;
    return S_OK;
  }
  STDMETHODIMP UseBodyLength() override {
    // 0 and negative totals are stored as overrides too, so no number is left to mean "none" and
    // clearing takes a method of its own.
    Settings().totalBytes.reset();
    return S_OK;
  }

  STDMETHODIMP get_ServerVariable(BSTR name, BSTR* value) override {
    return comframe::Method(this, [&] {
      if (!value) Raise(portable::kInvalidArgument);
      *value = nullptr;
      auto& variables = Settings().serverVariables;
      std::wstring key = WideOf(name);
      // An unknown name leaves the null BSTR set above, which a script sees as empty text, just as
      // for a variable whose value is empty.
      for (const auto& [known, found] : variables) {
        if (CompareStringOrdinal(known.c_str(), -1, key.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        *value = comframe::Bstr(std::u16string_view(reinterpret_cast<const char16_t*>(found.data()), found.size()))
                     .Detach();
        return;
      }
    });
  }
  STDMETHODIMP put_ServerVariable(BSTR name, BSTR value) override { return SetServerVariable(name, value); }
  STDMETHODIMP SetServerVariable(BSTR name, BSTR value) override {
    return comframe::Method(this, [&] {
      auto& variables = Settings().serverVariables;
      std::wstring key = WideOf(name);
      // One entry per name whatever its letter case: the newest value replaces the older.
      for (auto entry = variables.begin(); entry != variables.end();)
        entry = CompareStringOrdinal(entry->first.c_str(), -1, key.c_str(), -1, TRUE) == CSTR_EQUAL
                    ? variables.erase(entry)
                    : std::next(entry);
      // Empty text is stored as a value and does not remove the variable: the host's Item then
      // gives an empty string, where an unknown name gives Empty.
      variables[key] = WideOf(value);
    });
  }

  STDMETHODIMP get_ShortReadLimit(LONG* limit) override { return Get(limit, Settings().shortReadLimit.value_or(-1)); }
  STDMETHODIMP put_ShortReadLimit(LONG limit) override {
    // Negative stands for no limit, matching the -1 from the getter. 0 is a real limit, under
    // which a read returns no bytes.
    if (limit < 0) Settings().shortReadLimit.reset();
    else Settings().shortReadLimit = limit;
    return S_OK;
  }
  STDMETHODIMP get_ConsumeBody(VARIANT_BOOL* consume) override { return GetBool(consume, Settings().consumeBody); }
  STDMETHODIMP put_ConsumeBody(VARIANT_BOOL consume) override {
    // Compared with VARIANT_FALSE because VARIANT_TRUE is -1 and a caller may pass another nonzero
    // value for true.
    Settings().consumeBody = consume != VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP Rewind() override {
    // Matters while ConsumeBody is on; with it off, a read starts at 0 anyway.
    host_.state->readPosition = 0;
    return S_OK;
  }

  STDMETHODIMP SetFailure(BSTR member, VARIANT failure) override {
    return comframe::Method(this, [&] {
      // Parsed before the member is looked up, so a bad value or an unknown member raises without
      // changing a switch. 0 becomes S_OK, which FAILED does not match, and so turns the failure
      // off.
      HRESULT hr = FailureOf(failure);
      std::wstring name = WideOf(member);
      host::HostSettings& settings = Settings();
      struct Switch {
        const wchar_t* member;
        HRESULT host::HostSettings::*failure;
      };
      // Maps a script's name for a member to its settings field. A new row has an effect only with
      // a HostSettings field and a host method that checks it.
      static const Switch switches[] = {
          {L"TotalBytes", &host::HostSettings::totalBytesFailure},
          {L"BinaryRead", &host::HostSettings::binaryReadFailure},
          {L"ServerVariables", &host::HostSettings::serverVariablesFailure},
          {L"Item", &host::HostSettings::itemFailure},
          {L"CodePage", &host::HostSettings::codePageFailure},
      };
      for (const Switch& entry : switches) {
        if (CompareStringOrdinal(entry.member, -1, name.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        // Binds as settings.*(entry.failure), so the row picks the field: "binaryread" sets
        // binaryReadFailure.
        settings.*entry.failure = hr;
        return;
      }
      Raise(portable::kInvalidArgument);
    });
  }

  STDMETHODIMP get_RequestWithoutInterface(VARIANT_BOOL* on) override {
    return GetBool(on, Settings().requestWithoutInterface);
  }
  STDMETHODIMP put_RequestWithoutInterface(VARIANT_BOOL on) override {
    Settings().requestWithoutInterface = on != VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP get_ResponseWithoutInterface(VARIANT_BOOL* on) override {
    return GetBool(on, Settings().responseWithoutInterface);
  }
  STDMETHODIMP put_ResponseWithoutInterface(VARIANT_BOOL on) override {
    Settings().responseWithoutInterface = on != VARIANT_FALSE;
    return S_OK;
  }

  STDMETHODIMP get_ResponseCodePage(LONG* codePage) override { return Get(codePage, Settings().codePage.value_or(0)); }
  STDMETHODIMP put_ResponseCodePage(LONG codePage) override {
    // 0 means no code page in both directions. The host's Response then does not know the name
    // CodePage at all, which differs from giving 0.
    if (codePage == 0) Settings().codePage.reset();
    else Settings().codePage = codePage;
    return S_OK;
  }

  // The counters include calls that were made to fail. Nothing in this class resets them, so a
  // script compares the values before and after a step.
  STDMETHODIMP get_RequestCalls(LONG* calls) override { return Get(calls, host_.state->calls.getRequest); }
  STDMETHODIMP get_ResponseCalls(LONG* calls) override { return Get(calls, host_.state->calls.getResponse); }
  STDMETHODIMP get_TotalBytesCalls(LONG* calls) override { return Get(calls, host_.state->calls.totalBytes); }
  STDMETHODIMP get_BinaryReadCalls(LONG* calls) override { return Get(calls, host_.state->calls.binaryRead); }
  STDMETHODIMP get_ServerVariablesCalls(LONG* calls) override {
    return Get(calls, host_.state->calls.serverVariables);
  }
  STDMETHODIMP get_ItemCalls(LONG* calls) override { return Get(calls, host_.state->calls.item); }
  STDMETHODIMP get_CodePageCalls(LONG* calls) override { return Get(calls, host_.state->calls.codePage); }

  // The context holds one reference to each for as long as this object lives.
  STDMETHODIMP get_RequestReferences(LONG* references) override {
    // A tally of 3 is reported as 2, the references held by callers; 0 means that callers have
    // released theirs.
    return Get(references, static_cast<LONG>(host_.state->request.references) - 1);
  }
  STDMETHODIMP get_ResponseReferences(LONG* references) override {
    return Get(references, static_cast<LONG>(host_.state->response.references) - 1);
  }

 private:
  host::HostSettings& Settings() { return host_.state->settings; }

  // The read position refers to the old body, so a new body starts again at 0.
  void SetBody(std::vector<std::uint8_t> bytes) {
    Settings().body = std::move(bytes);
    host_.state->readPosition = 0;
  }

  // Checks the pointer itself and raises nothing, so the simple getters do without
  // comframe::Method.
  static HRESULT Get(LONG* out, LONG value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  static HRESULT GetBool(VARIANT_BOOL* out, bool value) {
    if (!out) return E_POINTER;
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // The state is shared with the objects made from it, so a Request that a component still holds
  // keeps the state alive after this object is gone.
  host::HostContext host_;
};

}  // namespace

// Describes the one class this library offers, with its CLSID, names and creator; a further class
// needs an entry here. The description is static because a reference to it is returned.
const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription library{
      LIBID_QPTestHost,
      1,
      0,
      {{CLSID_TestHostContext, L"QPTestHost Context", L"QPTestHost.Context", &ContextObject::Create}},
      {}};
  return library;
}
