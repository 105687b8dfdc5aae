/*
 * Turns the path of a request target into the file names it stands for below a site's root, or
 * refuses it. UrlSiteNames cuts off the query, decodes the rest with PercentDecode and hands it to
 * SiteNamesOf, which walks it name by name and has IsDeviceName and IsPlainName judge each name it
 * keeps. Splitting comes after decoding, so %2F separates names just as / does.
 */
#include "url_path.h"

#include <algorithm>
#include <array>

namespace asphost {

namespace {

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// A plain name: no way up or out (\, a drive or stream :), and nothing Windows would quietly drop
// (a trailing dot or space), which could make receive.asp. name a file served as text.
bool IsPlainName(std::string_view name) {
  // The name must not be empty, as back() needs a last character; SiteNamesOf skips empty names
  // first.
  if (name.back() == '.' || name.back() == ' ') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos;
  });
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    char character = text[at];
    // Both digits must lie inside the text: in a%4 the % is at 1 and 1 + 2 < 3 fails, so it is
    // copied as it stands. %41 gives 4 * 16 + 1 = 65, an A.
    int high = character == '%' && at + 2 < text.size() ? HexValue(text[at + 1]) : -1;
    int low = high >= 0 ? HexValue(text[at + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      decoded += plusIsSpace && character == '+' ? ' ' : character;
    }
  }
  return decoded;
}

// Windows opens the device whatever follows the name from its first dot on, and ignores spaces
// before that dot.
bool IsDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 7> kNamed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view device : kNamed)
    if (SameIgnoringCase(stem, device)) return true;
  if (stem.size() < 4 || !(SameIgnoringCase(stem.substr(0, 3), "COM") || SameIgnoringCase(stem.substr(0, 3), "LPT")))
    return false;
  std::string_view port = stem.substr(3);
  static constexpr std::array<std::string_view, 3> kSuperscripts = {"\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};
  return (port.size() == 1 && port[0] >= '0' && port[0] <= '9') ||
         std::find(kSuperscripts.begin(), kSuperscripts.end(), port) != kSuperscripts.end();
}

SiteNames SiteNamesOf(std::string_view path, bool parentAllowed) {
  SiteNames found;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = std::min(path.find('/', at), path.size());
    std::string_view name = path.substr(at, end - at);
    // After the last name end is path.size(), so at becomes one more than that and the loop stops.
    at = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // With parents allowed, a/../b leaves b, while a/../../b finds the list empty at its second
      // .. and is refused.
      if (!parentAllowed || found.names.empty()) return {SiteNames::Outside, {}};
      found.names.pop_back();
      continue;
    }
    // Asked before IsPlainName, so that NUL. counts as Device although its trailing dot would make
    // it Outside.
    if (IsDeviceName(name)) return {SiteNames::Device, {}};
    if (!IsPlainName(name)) return {SiteNames::Outside, {}};
    found.names.emplace_back(name);
  }
  return found;
}

SiteNames UrlSiteNames(std::string_view target) {
  if (target.empty() || target.front() != '/') return {SiteNames::Outside, {}};
  // The query goes before decoding, so %3F becomes a ? within a name, which IsPlainName refuses.
  return SiteNamesOf(PercentDecode(target.substr(0, target.find('?')), false), false);
}

}  // namespace asphost
