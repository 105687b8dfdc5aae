// URL paths and the site's file names they stand for, in plain C++ (no Windows header), so that
// the checks build natively under the sanitizers and the fuzzer. Names are bytes in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace asphost {

// %XX sequences become their bytes (a malformed one stays as it is); with plusIsSpace, + is a space.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// A name Windows opens as a device whatever folder it stands in: CON, PRN, AUX, NUL, COM and LPT
// with a digit or a superscript 1 to 3, CONIN$, CONOUT$ and CLOCK$, in any letter case, with any
// extension and with spaces before it.
bool IsDeviceName(std::string_view name);

struct SiteNames {
  enum Verdict { Plain, Outside, Device } verdict = Plain;
  std::vector<std::string> names;  // Plain: from the site's root down
};

// The names of a path within a site, split at /: empty names and . dropped, .. taking back the
// name before it (when `parentAllowed`) or refused. Outside when the path climbs above the site or
// holds a name that is not a plain file name (a \, a drive or stream colon, a control character, a
// trailing dot or space); Device when a name is a device's.
SiteNames SiteNamesOf(std::string_view path, bool parentAllowed);

// The names a request target (/path?query) asks for: the path decoded once, parents refused.
// Outside as well for a target that does not start with /.
SiteNames UrlSiteNames(std::string_view target);

}  // namespace asphost
