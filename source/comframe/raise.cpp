#include "raise.h"

#include <new>
#include <string>

#include "ownership.h"

namespace comframe {

namespace {

constexpr HRESULT kAutomationBase = static_cast<HRESULT>(0x800A0000);

bool IsAutomationError(HRESULT hr) { return (static_cast<ULONG>(hr) & 0xFFFF0000u) == 0x800A0000u; }

std::u16string SystemMessage(HRESULT hr) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                nullptr);
  // When the system has no message, the pointer stays null and the length zero, so the result is
  // an empty string.
  std::u16string message(reinterpret_cast<const char16_t*>(text ? text : L""), length);
  LocalFree(text);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' '))
    message.pop_back();
  return message;
}

std::u16string DescriptionOf(HRESULT hr) {
  std::u16string_view standard = portable::StandardDescription(NumberOf(hr));
  if (!standard.empty() && IsAutomationError(hr)) return std::u16string(standard);
  if (hr == E_OUTOFMEMORY) return std::u16string(portable::StandardDescription(portable::kOutOfMemory));
  return SystemMessage(hr);
}

bool SupportsErrorInfo(IUnknown* object, REFIID iid) {
  if (!object) return false;
  ComPtr<ISupportErrorInfo> support;
  return SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(support.GetAddressOf()))) &&
         support->InterfaceSupportsErrorInfo(iid) == S_OK;
}

}  // namespace

HRESULT HResultOf(std::int32_t number) {
  // For example, 13 becomes 0x800A000D. Zero and numbers above 65535 have no HRESULT of their own
  // and become E_FAIL.
  if (number >= 1 && number <= 0xFFFF) return kAutomationBase + number;
  if (number < 0) return number;
  return E_FAIL;
}

std::int32_t NumberOf(HRESULT hr) {
  // 0x800A01A8 gives 424; 0x800A0000 itself carries no number and is returned whole.
  if (IsAutomationError(hr) && (hr & 0xFFFF) != 0) return hr & 0xFFFF;
  return hr;
}

HRESULT CaughtHResult() {
  try {
    throw;
  } catch (const portable::Error& error) {
    return HResultOf(error.number);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT Report(const portable::Error& error, REFIID iid, std::u16string_view defaultSource) {
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.GetAddressOf()))) {
    std::u16string source = error.source.empty() ? std::u16string(defaultSource) : error.source;
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(reinterpret_cast<const wchar_t*>(source.c_str())));
    create->SetDescription(const_cast<LPOLESTR>(reinterpret_cast<const wchar_t*>(error.description.c_str())));
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  }
  return HResultOf(error.number);
}

portable::Error ErrorFrom(HRESULT hr, IUnknown* object, REFIID iid) {
  portable::Error error{NumberOf(hr), {}, {}};
  ComPtr<IErrorInfo> info;
  bool haveInfo = SupportsErrorInfo(object, iid) && GetErrorInfo(0, info.GetAddressOf()) == S_OK && info;
  if (haveInfo) {
    Bstr source, description;
    info->GetSource(source.Put());
    info->GetDescription(description.Put());
    error.source = source.View();
    error.description = description.View();
  } else {
    error.description = DescriptionOf(hr);
  }
  return error;
}

void Check(HRESULT hr, IUnknown* object, REFIID iid) {
  if (FAILED(hr)) throw ErrorFrom(hr, object, iid);
}

void Check(HRESULT hr) {
  if (FAILED(hr)) throw portable::Error{NumberOf(hr), {}, DescriptionOf(hr)};
}

void RaiseLastError() {
  DWORD code = GetLastError();
  HRESULT hr = code ? HRESULT_FROM_WIN32(code) : E_FAIL;
  throw portable::Error{NumberOf(hr), {}, DescriptionOf(hr)};
}

}  // namespace comframe
