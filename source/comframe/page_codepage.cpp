#include "page_codepage.h"

#include <oaidl.h>

#include "codepage.h"

namespace comframe {

namespace {

bool ReadCodePage(IUnknown* response, UINT& codePage) {
  if (!response) return false;
  IDispatch* dispatch = nullptr;
  if (FAILED(response->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch) return false;
  OLECHAR name[] = L"CodePage";
  LPOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  bool read = SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) &&
              SUCCEEDED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                                         nullptr, nullptr)) &&
              SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)) && V_I4(&value) > 0;
  if (read) codePage = static_cast<UINT>(V_I4(&value));
  VariantClear(&value);
  dispatch->Release();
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
  int length = Decode(bytes, codePage, flags, nullptr, 0);
  // Some code pages (the ISO-2022 family, for one) take no flags at all.
  if (length <= 0 && GetLastError() == ERROR_INVALID_FLAGS) length = Decode(bytes, codePage, flags = 0, nullptr, 0);
  if (length <= 0) return ByteCharsOf(bytes);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  if (Decode(bytes, codePage, flags, reinterpret_cast<wchar_t*>(text.data()), length) != length) return ByteCharsOf(bytes);
  return text;
}

std::string EncodeText(std::u16string_view text, UINT codePage) {
  if (text.empty()) return {};
  auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int units = static_cast<int>(text.size());
  int length = WideCharToMultiByte(codePage, 0, wide, units, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide, units, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace comframe
