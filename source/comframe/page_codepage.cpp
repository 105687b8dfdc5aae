/*
 * Finds the code page that a response object asks for and converts text to and from it.
 * PageCodePage tries the object's property by name and otherwise settles for the system's ANSI
 * code page; DecodeBytes and EncodeText then take that number from the caller, so one page call
 * can use one value throughout.
 */
#include "page_codepage.h"

#include <oaidl.h>

#include "codepage.h"
#include "ownership.h"

namespace comframe {

namespace {

bool ReadCodePage(IUnknown* response, UINT& codePage) {
  ComPtr<IDispatch> dispatch;
  if (!response || FAILED(response->QueryInterface(IID_PPV_ARGS(dispatch.GetAddressOf())))) return false;
  OLECHAR name[] = L"CodePage";
  LPOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  Variant value;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  // The steps run in order and stop at the first failure. The value is converted in place, so a
  // property of another type that converts to a long will do, and zero or a negative number is
  // refused.
  bool read = SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) &&
              SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.Get(),
                                         nullptr, nullptr)) &&
              SUCCEEDED(VariantChangeType(value.Get(), value.Get(), 0, VT_I4)) && V_I4(value.Get()) > 0;
  if (read) codePage = static_cast<UINT>(V_I4(value.Get()));
  return read;
}

int Decode(std::string_view bytes, UINT codePage, DWORD flags, wchar_t* out, int room) {
  return MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out, room);
}

}  // namespace

UINT PageCodePage(IUnknown* response) {
  UINT codePage = 0;
  if (ReadCodePage(response, codePage) && IsValidCodePage(codePage)) return codePage;
  // A failed read may have left an error object for the thread; it belongs to nobody here.
  SetErrorInfo(0, nullptr);
  return GetACP();
}

std::u16string DecodeBytes(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  DWORD flags = MB_ERR_INVALID_CHARS;
  // A call without room only measures. The flags that succeed here are kept for the call that
  // fills the text, so that both count alike.
  int length = Decode(bytes, codePage, flags, nullptr, 0);
  // Some code pages (the ISO-2022 family, for one) take no flags at all.
  if (length <= 0 && GetLastError() == ERROR_INVALID_FLAGS) length = Decode(bytes, codePage, flags = 0, nullptr, 0);
  if (length <= 0) return ByteCharsOf(bytes);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  if (Decode(bytes, codePage, flags, reinterpret_cast<wchar_t*>(text.data()), length) != length) return ByteCharsOf(bytes);
  return text;
}

std::string EncodeText(std::u16string_view text, UINT codePage) {
  std::string bytes;
  AppendInCodePage(text, codePage, bytes);
  return bytes;
}

}  // namespace comframe
