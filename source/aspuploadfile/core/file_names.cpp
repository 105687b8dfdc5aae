#include "core/file_names.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace upload {
namespace {

// The longest name NTFS and FAT keep; a longer one is refused whole, never cut to fit.
constexpr std::size_t kLongestFileName = 255;

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool IsAsciiLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }

// ; as well: IIS has served shell.asp;.jpg as the script shell.asp.
bool IsForbiddenUnit(char16_t unit) {
  return unit < 32 || std::u16string_view(u"<>:\"|?*/\\;").find(unit) != std::u16string_view::npos;
}

// Windows opens the device whatever follows the device name from the first dot on, and ignores
// spaces before that dot. It takes the superscripts 1, 2 and 3 of Latin-1 as port digits too, and
// newer versions reserve port 0 and the console's own names as well.
bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 7> kPlain = {u"CON",    u"PRN",    u"AUX",    u"NUL",
                                                                u"CLOCK$", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view device : kPlain) {
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  }
  if (stem.size() != 4 || std::u16string_view(u"0123456789\u00b9\u00b2\u00b3").find(stem[3]) == std::u16string_view::npos)
    return false;
  return EqualsIgnoringAsciiCase(stem.substr(0, 3), u"COM") || EqualsIgnoringAsciiCase(stem.substr(0, 3), u"LPT");
}

}  // namespace

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name.size() > kLongestFileName || name == u"." || name == u"..") return false;
  if (std::any_of(name.begin(), name.end(), IsForbiddenUnit)) return false;
  if (name.back() == u'.' || name.back() == u' ') return false;
  return !IsDeviceName(name);
}

std::u16string_view LastSegment(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

std::u16string SafeFileName(std::u16string_view clientName) {
  const std::u16string_view name = LastSegment(clientName);
  return IsPlainFileName(name) ? std::u16string(name) : std::u16string();
}

std::u16string ExtensionOf(std::u16string_view clientName) {
  const std::size_t dot = clientName.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(clientName.substr(dot + 1));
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

bool StaysInsideTarget(std::u16string_view targetFileName) {
  for (;;) {
    const std::size_t separator = targetFileName.find_first_of(u"\\/");
    if (!IsPlainFileName(targetFileName.substr(0, separator))) return false;
    if (separator == std::u16string_view::npos) return true;
    targetFileName.remove_prefix(separator + 1);
  }
}

bool IsAbsolutePath(std::u16string_view path) {
  if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == u':' && IsSeparator(path[2])) return true;
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  path.remove_prefix(2);
  const std::size_t serverEnd = path.find_first_of(u"\\/");
  const std::u16string_view server = path.substr(0, serverEnd);
  if (serverEnd == std::u16string_view::npos || server.empty() || server == u"." || server == u"?") return false;
  const std::u16string_view share = path.substr(serverEnd + 1);
  return !share.empty() && !IsSeparator(share.front());
}

}  // namespace upload
