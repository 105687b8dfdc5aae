/*
 * Checks how a URL or include path becomes a list of file names inside the site, or is refused.
 * PercentDecode undoes the escapes, and UrlSiteNames and SiteNamesOf return a verdict with the
 * names: Plain to use them, Outside for paths that leave the site or are malformed, Device for
 * reserved Windows names. The tables pin the border between these verdicts from both sides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url_path.h"

namespace asphost {
namespace {

using Names = std::vector<std::string>;

// Malformed escapes stay as they are and decoding goes on after them: %zz%41 becomes %zzA. One
// pass only matters because %252e must end as the text %2e and not as a dot.
TEST(PercentDecode, DecodesWellFormedSequencesOnly) {
  const struct {
    std::string text;
    bool plusIsSpace;
    std::string decoded;
  } cases[] = {
      {"a%20b+c", false, "a b+c"}, {"a%20b+c", true, "a b c"}, {"%2e%2E%5c", false, "..\\"},
      {"%", false, "%"},           {"%4", false, "%4"},         {"%zz%41", false, "%zzA"},
      {"%00", false, std::string(1, '\0')}, {"%252e", false, "%2e"},  // decoded once only
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.text, c.plusIsSpace), c.decoded) << c.text;
}

// Device names, in any folder segment, any case, with any extension: never opened.
TEST(UrlSiteNames, FindsDeviceNamesWhereverTheyStand) {
  // Names are compared after decoding, so %63on is con. The escaped bytes C2 B9, C2 B2 and C2 B3
  // are the superscript digits 1 to 3, which Windows accepts as port numbers.
  const std::string devices[] = {
      "/COM1.asp", "/AUX.html", "/nul.txt", "/con", "/PRN.", "/Lpt9.js", "/com0.asp", "/LPT0", "/sub/con/x.html",
      "/con/", "/a/b/aux.asp?x=1", "/nul%20.txt", "/nul .asp", "/%63on.asp", "/con%2easp", "/CONIN$", "/conout$.txt",
      "/Clock$.html", "/COM%C2%B9.asp", "/lpt%c2%b2", "/com\xc2\xb3.x.y",
  };
  for (const std::string& target : devices) EXPECT_EQ(UrlSiteNames(target).verdict, SiteNames::Device) << target;
  // Near misses that must stay usable: two digits, no digit, a missing dollar sign, or a device
  // name that is only part of a longer name.
  const std::string plain[] = {"/com10.asp", "/console.asp", "/icon.png", "/nul_x.txt", "/conin.txt", "/clock.asp",
                               "/com.asp", "/lpt%c2%b4", "/auxiliary/x.html", "/x/comx.asp"};
  for (const std::string& target : plain) EXPECT_EQ(UrlSiteNames(target).verdict, SiteNames::Plain) << target;
}

// The query is cut off first, so its /../ does no harm. Empty and \".\" segments are dropped, but
// \"..\" is refused even where it would stay inside, as in /a/../x. Trailing dots and spaces are
// refused because Windows ignores them and would open a differently spelled file.
TEST(UrlSiteNames, NamesWithinTheSiteOrNothing) {
  const struct {
    std::string target;
    SiteNames::Verdict verdict;
    Names names;
  } cases[] = {
      {"/", SiteNames::Plain, {}},
      {"/default.asp?a=/../x", SiteNames::Plain, {"default.asp"}},
      {"/a//./b%20c/d.txt", SiteNames::Plain, {"a", "b c", "d.txt"}},
      {"/caf%C3%A9.html", SiteNames::Plain, {"caf\xc3\xa9.html"}},
      {"", SiteNames::Outside, {}},
      {"*", SiteNames::Outside, {}},
      {"http://127.0.0.1/x", SiteNames::Outside, {}},
      {"/../x", SiteNames::Outside, {}},
      {"/a/../x", SiteNames::Outside, {}},
      {"/%2e%2e/x", SiteNames::Outside, {}},
      {"/a%2f..%2f..%2fx", SiteNames::Outside, {}},
      {"/..%5cx", SiteNames::Outside, {}},
      {"/C:/windows/win.ini", SiteNames::Outside, {}},
      {"/default.asp::$DATA", SiteNames::Outside, {}},
      {"/default.asp.", SiteNames::Outside, {}},
      {"/default.asp%20", SiteNames::Outside, {}},
      {"/a%00b", SiteNames::Outside, {}},
      {"/a%0d%0ab", SiteNames::Outside, {}},
      {"/a%3fb", SiteNames::Outside, {}},
      {"/a*b", SiteNames::Outside, {}},
  };
  for (const auto& c : cases) {
    SiteNames found = UrlSiteNames(c.target);
    EXPECT_EQ(found.verdict, c.verdict) << c.target;
    // Names are compared for refused targets too: an Outside verdict must come with an empty list.
    EXPECT_EQ(found.names, c.names) << c.target;
  }
}

// Includes may climb back within the site, never above it, and never to a device.
TEST(SiteNamesOf, ParentsTakeBackANameWhenAllowed) {
  // inc is added, taken back by \"..\", and then lib and x.inc follow.
  EXPECT_EQ(SiteNamesOf("inc/../lib/x.inc", true).names, (Names{"lib", "x.inc"}));
  EXPECT_EQ(SiteNamesOf("inc/../lib/x.inc", false).verdict, SiteNames::Outside);
  // The first \"..\" takes back inc; the second finds nothing left to take back.
  EXPECT_EQ(SiteNamesOf("inc/../../x.inc", true).verdict, SiteNames::Outside);
  EXPECT_EQ(SiteNamesOf("../x.inc", true).verdict, SiteNames::Outside);
  EXPECT_EQ(SiteNamesOf("inc/../con", true).verdict, SiteNames::Device);
  // A backslash is refused even when parents are allowed, since Windows would treat it as a
  // separator.
  EXPECT_EQ(SiteNamesOf("inc\\x.inc", true).verdict, SiteNames::Outside);
}

}  // namespace
}  // namespace asphost
