#include "charsets.h"

#include <algorithm>

#include "comframe/codepage.h"
#include "core/text.h"

namespace qpform {

namespace {

// MLang's IMultiLanguage, which no import library of the toolchain identifies.
constexpr IID kMultiLanguage = {0x275c23e1, 0x3747, 0x11d0, {0x9f, 0xea, 0x00, 0xaa, 0x00, 0x3f, 0x86, 0x46}};
constexpr std::size_t kLongestCharset = 64;

// A charset name is a token of printable ASCII.
bool PlausibleName(std::string_view charset) {
  return !charset.empty() && charset.size() <= kLongestCharset &&
         std::all_of(charset.begin(), charset.end(), [](char c) { return c > ' ' && c < 127; });
}

}  // namespace

UINT SystemCharsets::CodePageOf(std::string_view charset) {
  if (!PlausibleName(charset)) return 0;
  const std::u16string name(charset.begin(), charset.end());
  if (upload::EqualsIgnoringAsciiCase(name, u"utf-8")) return CP_UTF8;  // the usual one, known without the table
  if (!asked_) {
    asked_ = true;
    CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, kMultiLanguage,
                     reinterpret_cast<void**>(charsets_.GetAddressOf()));
  }
  if (!charsets_) return 0;
  MIMECSETINFO info{};
  if (FAILED(charsets_->GetCharsetInfo(comframe::Bstr(name).Get(), &info))) return 0;
  return IsValidCodePage(info.uiInternetEncoding) ? info.uiInternetEncoding : 0;
}

bool SystemCharsets::Decode(std::string_view charset, std::string_view bytes, std::u16string& text) {
  const UINT codePage = CodePageOf(charset);
  if (codePage == 0) return false;
  text = comframe::DecodeBytes(bytes, codePage);
  return true;
}

}  // namespace qpform
