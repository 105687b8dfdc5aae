#include "core/form_names.h"

#include <algorithm>

#include "core/file_part.h"
#include "core/form_errors.h"
#include "core/text.h"

namespace upload {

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

std::u16string_view LastSegment(std::u16string_view clientName) {
  std::size_t slash = clientName.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? clientName : clientName.substr(slash + 1);
}

std::u16string SafeFileName(std::u16string_view clientName) {
  std::u16string_view name = LastSegment(clientName);
  return IsPlainFileName(name) ? std::u16string(name) : std::u16string();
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
  std::size_t dot = name.rfind(u'.');
  if (dot == 0 || dot == std::u16string_view::npos) dot = name.size();
  return std::u16string(name.substr(0, dot)) + u" (" + portable::Decimal(number) + u")" + std::u16string(name.substr(dot));
}

bool ClimbsOut(std::u16string_view path) {
  for (;;) {
    const std::size_t separator = path.find_first_of(u"\\/");
    const std::u16string_view segment = path.substr(0, separator);
    const bool dotsAndSpaces = segment.find_first_not_of(u". ") == std::u16string_view::npos;
    if (dotsAndSpaces && std::count(segment.begin(), segment.end(), u'.') >= 2) return true;
    if (separator == std::u16string_view::npos) return false;
    path.remove_prefix(separator + 1);
  }
}

}  // namespace upload
