#include "core/form_names.h"

#include <algorithm>

#include "core/extension_filter.h"
#include "core/file_names.h"
#include "core/form_errors.h"
#include "core/text.h"

namespace form {

using upload::AsciiUpcase;
using upload::EqualsIgnoringAsciiCase;
using upload::ShortAliasExtension;

namespace {

// Where NumberedName puts the number: before the extension's dot, or at the end.
std::size_t NumberPlace(std::u16string_view name) {
  std::size_t dot = name.rfind(u'.');
  return dot == 0 || dot == std::u16string_view::npos ? name.size() : dot;
}

bool IsHexDigit(char16_t unit) { return upload::HexValue(unit) >= 0; }

}  // namespace

ClientName ClientNameOf(const PartHeader& header, const CharsetDecoder& decodeCharset, const PageDecoder& decodePage) {
  const ExtendedFileName& extended = header.extendedFileName;
  if (extended.present && extended.wellFormed) {
    // Pieces sent without an encoding are bytes as filename's are.
    if (extended.charset.empty()) return {decodePage(extended.bytes)};
    std::u16string text;
    if (decodeCharset(extended.charset, extended.bytes, text)) return {std::move(text)};
  }
  if (!extended.present || !header.fileName.empty()) return {decodePage(header.fileName)};
  return {decodePage(extended.asSent), false};
}

bool ExtensionAdmitted(const std::vector<std::u16string>& acceptable, std::u16string_view extension) {
  if (acceptable.empty()) return true;
  return std::any_of(acceptable.begin(), acceptable.end(), [&](const std::u16string& entry) {
    std::u16string_view wanted = entry;
    if (!wanted.empty() && wanted.front() == u'.') wanted.remove_prefix(1);
    return EqualsIgnoringAsciiCase(wanted, extension);
  });
}

std::u16string NumberedName(std::u16string_view name, unsigned number) {
  if (number <= 1) return std::u16string(name);
  const std::size_t dot = NumberPlace(name);
  return std::u16string(name.substr(0, dot)) + u" (" + portable::Decimal(number) + u")" + std::u16string(name.substr(dot));
}

std::u16string NumberedNamePattern(std::u16string_view name) {
  const std::size_t place = NumberPlace(name);
  return std::u16string(name.substr(0, place)) + u" (*)" + std::u16string(name.substr(place));
}

unsigned NumberOfNumberedName(std::u16string_view name, std::u16string_view candidate) {
  const std::size_t place = NumberPlace(name);
  const std::u16string_view stem = name.substr(0, place), extension = name.substr(place);
  if (candidate.size() < stem.size() + extension.size() + 4) return 0;
  if (!EqualsIgnoringAsciiCase(candidate.substr(0, stem.size()), stem) ||
      !EqualsIgnoringAsciiCase(candidate.substr(candidate.size() - extension.size()), extension))
    return 0;
  std::u16string_view number = candidate.substr(stem.size(), candidate.size() - stem.size() - extension.size());
  if (number.substr(0, 2) != u" (" || number.back() != u')') return 0;
  number = number.substr(2, number.size() - 3);
  if (number.empty() || number.size() > 9 || number.front() == u'0') return 0;
  unsigned value = 0;
  for (char16_t digit : number) {
    if (digit < u'0' || digit > u'9') return 0;
    value = value * 10 + static_cast<unsigned>(digit - u'0');
  }
  return value >= 2 ? value : 0;
}

std::u16string ScriptAliasExtension(std::u16string_view extension) {
  std::u16string alias = ShortAliasExtension(extension);
  if (alias.size() != 3 || extension.size() <= 3) return {};
  AsciiUpcase(alias.data(), alias.size());
  for (std::u16string_view runnable : {u"ASP", u"ASA", u"CER", u"CDX"})
    if (alias == runnable) return alias;
  return {};
}

bool IsTemporaryFileName(std::u16string_view name, std::u16string_view prefix) {
  constexpr std::size_t kDigits = 8;
  if (name.size() != prefix.size() + kDigits + 4) return false;
  if (!EqualsIgnoringAsciiCase(name.substr(0, prefix.size()), prefix)) return false;
  if (!EqualsIgnoringAsciiCase(name.substr(prefix.size() + kDigits), u".tmp")) return false;
  const std::u16string_view digits = name.substr(prefix.size(), kDigits);
  return std::all_of(digits.begin(), digits.end(), IsHexDigit);
}

}  // namespace form
