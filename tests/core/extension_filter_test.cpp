/*
 * Tables of cases run against CheckExtension and CheckTargetExtension. An admitted extension gives
 * an empty string and a refused one the text of ExtensionRefusal, so a row compares a whole
 * message, not a flag. The acceptable list matches exactly, while the unacceptable list folds case
 * and also judges the short alias. The lists are constants shared by the tests, and the rows refer
 * to them rather than copy them.
 */
#include "core/extension_filter.h"

#include <gtest/gtest.h>

#include "core/file_names.h"
#include "core/fragments.h"
#include "test_support.h"

namespace upload {
namespace {

const ExtensionList kNone{};
const ExtensionList kJpgGif{{u"jpg", u"gif"}, true};
const ExtensionList kExe{{u"exe"}, true};
const ExtensionList kJpg{{u"jpg"}, true};
const ExtensionList kDotJpg{{u".jpg"}, true};
// The false flag switches the list off whatever it holds: png passes though it is not listed as
// acceptable, and exe passes though it is listed as unacceptable.
const ExtensionList kNotInForce{{u"jpg", u"exe", u""}, false};

// The lists are held by reference, so they must outlive the table; the constants above and a
// test's own locals do.
struct FilterCase {
  const char* what;
  const ExtensionList& acceptable;
  const ExtensionList& unacceptable;
  std::u16string_view extension;
  bool accepted;
};

void ExpectFiltered(const FilterCase& c) {
  const std::u16string result = CheckExtension(c.extension, c.acceptable, c.unacceptable, AsciiUpcase);
  // The refusal must quote the extension as it came, not as folded: EXE has to give
  // ExtensionRefusal of EXE, though it matched the entry exe.
  EXPECT_EQ(result, c.accepted ? std::u16string() : ExtensionRefusal(c.extension)) << c.what;
}

TEST(CheckExtension, AppliesBothLists) {
  const FilterCase cases[] = {
      {"no list: exe", kNone, kNone, u"exe", true},
      {"no list: jpg", kNone, kNone, u"jpg", true},
      {"no list: empty", kNone, kNone, u"", true},
      {"acceptable: listed", kJpgGif, kNone, u"jpg", true},
      {"acceptable: second entry", kJpgGif, kNone, u"gif", true},
      {"acceptable: exact case only", kJpgGif, kNone, u"JPG", false},
      {"acceptable: unlisted", kJpgGif, kNone, u"png", false},
      {"acceptable: empty", kJpgGif, kNone, u"", false},
      {"acceptable: no trimming", kJpgGif, kNone, u" jpg", false},
      {"acceptable: dot is part of the entry", kDotJpg, kNone, u"jpg", false},
      {"unacceptable: listed", kNone, kExe, u"exe", false},
      {"unacceptable: any case", kNone, kExe, u"EXE", false},
      {"unacceptable: mixed case", kNone, kExe, u"eXe", false},
      {"unacceptable: empty", kNone, kExe, u"", true},
      {"unacceptable: unlisted", kNone, kExe, u"exf", true},
      {"both hold it: refused", kJpg, kJpg, u"jpg", false},
      {"acceptable not in force", kNotInForce, kNone, u"png", true},
      {"unacceptable not in force", kNone, kNotInForce, u"exe", true},
      {"neither in force", kNotInForce, kNotInForce, u"", true},
  };
  for (const FilterCase& c : cases) ExpectFiltered(c);
}

// A name's short alias carries the first three characters of its extension, spaces dropped
// (pwn.asp1 is also PWN~1.ASP), and IIS runs the alias by that extension.
TEST(CheckExtension, UnacceptableListAlsoRefusesTheExtensionOfTheShortAlias) {
  // "a sp1" loses its space to become asp1, whose first three characters are asp, and "as p"
  // becomes asp itself. For jpgasp the three are jpg, so the asp further on does not count.
  const ExtensionList denied{{u"asp", u"aspx", u"exe"}, true};
  // asp1 is an exact entry here and is still refused by the other list: being acceptable does not
  // overrule a denial.
  const ExtensionList jpgAcceptable{{u"jpg", u"asp1"}, true};
  // The alias of aspx1 is asp, three characters, which cannot equal an entry of four.
  const ExtensionList aspxDenied{{u"aspx"}, true};
  const FilterCase cases[] = {
      {"asp and a digit", kNone, denied, u"asp1", false},
      {"aspx and a digit", kNone, denied, u"aspx1", false},
      {"aspx and letters", kNone, denied, u"aspxyz", false},
      {"exe and more", kNone, denied, u"exe_old", false},
      {"in capitals", kNone, denied, u"ASPXX", false},
      {"in mixed case", kNone, denied, u"eXe2", false},
      {"spaces dropped", kNone, denied, u"a sp1", false},
      {"spaces dropped, four left", kNone, denied, u"as p", false},
      {"listed on the acceptable list too", jpgAcceptable, denied, u"asp1", false},
      {"three others", kNone, denied, u"jpgasp", true},
      {"no alias of three", kNone, denied, u"as", true},
      {"an entry of four is no alias", kNone, aspxDenied, u"aspx1", true},
      {"the acceptable list matches exactly", jpgAcceptable, kNone, u"jpgx", false},
  };
  for (const FilterCase& c : cases) ExpectFiltered(c);
}

TEST(CheckExtension, RefusalOfEmptyExtensionNamesNoExtension) {
  const std::u16string result = CheckExtension(u"", kJpgGif, kNone, AsciiUpcase);
  EXPECT_NE(result.find(u"<B> file extension  is not allowed.</B>"), std::u16string::npos);
}

TEST(CheckExtension, UnacceptableListFoldsWithTheGivenUpcase) {
  // AsciiUpcase leaves the accented letter as it is, so the two spellings stay different;
  // Latin1Upcase makes them equal, and the refusal still quotes the small letter.
  const ExtensionList unacceptable{{u"\u00c9xe"}, true};
  EXPECT_EQ(CheckExtension(u"\u00e9xe", kNone, unacceptable, AsciiUpcase), u"");
  EXPECT_EQ(CheckExtension(u"\u00e9xe", kNone, unacceptable, testing::Latin1Upcase), ExtensionRefusal(u"\u00e9xe"));
}

// The page's own name: judged by the deny list alone, its short alias too, in any letter case.
TEST(CheckTargetExtension, TheDenyListJudgesTheNameToBeWritten) {
  const ExtensionList asp{{u"asp"}, true};
  struct Case {
    std::u16string_view target;
    const ExtensionList& unacceptable;
    std::u16string_view refused;  // empty: admitted
  } cases[] = {
      {u"photo-x.asp", asp, u"asp"},   {u"photo-x.ASP", asp, u"ASP"},     {u"photo-x.asp1", asp, u"asp1"},
      {u"x.a sp", asp, u"a sp"},       {u"sub\\x.asp", asp, u"asp"},     {u"sub.asp\\x", asp, u""},
      {u"x.jpg", asp, u""},            {u"x", asp, u""},                  {u"x.asp", kNotInForce, u""},
      {u"x.asp", kNone, u""},          {u"x.exe", kExe, u"exe"},          {u"x.as", asp, u""},
  };
  for (const Case& c : cases) {
    // Only the last piece of the path has a say: in sub.asp\x the dot belongs to the folder, so
    // the name x has no extension and passes.
    const std::u16string result = CheckTargetExtension(c.target, c.unacceptable, AsciiUpcase);
    EXPECT_EQ(c.refused.empty() ? std::u16string() : ExtensionRefusal(c.refused), result)
        << std::string(c.target.begin(), c.target.end());
  }
}

}  // namespace
}  // namespace upload
