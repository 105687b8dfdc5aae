// The name rules of both scans and the form: plain names, extensions, paths that stay inside or
// climb out of their folder, absolute paths.
#include "core/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace upload {
namespace {

TEST(IsPlainFileName, RefusesNamesWindowsWouldReadOtherwise) {
  const struct {
    std::u16string_view name;
    bool plain;
  } cases[] = {
      {u"photo.jpg", true},
      {u"a.b.c", true},
      {u".htaccess", true},
      {u"COM10.txt", true},
      {u"CONSOLE.txt", true},
      {u"COM00", true},
      {u"CLOCK", true},
      {u"CLOCK$1", true},
      {u"CONIN", true},
      {u"CONOUT$$.txt", true},
      {u"x.CONIN$", true},
      {u"NULL", true},
      {u"x.CON", true},
      {u"\u00e9t\u00e9 2024.doc", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"shell.asp.", false},
      {u"shell.asp ", false},
      {u"shell.asp::$DATA", false},
      {u"a\\b", false},
      {u"a/b", false},
      {u"a<b", false},
      {u"a>b", false},
      {u"a\"b", false},
      {u"a|b", false},
      {u"a?b", false},
      {u"a*b", false},
      {u"shell.asp;.jpg", false},
      {u";", false},
      {u"a\tb", false},
      {u"a\x1f" u"b", false},
      {std::u16string_view(u"a\0b", 3), false},
      {u"CON", false},
      {u"con", false},
      {u"CON.txt", false},
      {u"CON .txt", false},
      {u"prn.x", false},
      {u"Aux.tar.gz", false},
      {u"nul", false},
      {u"COM1", false},
      {u"com9.log", false},
      {u"Lpt9.tar.gz", false},
      {u"lpt1", false},
      {u"COM\u00b9", false},
      {u"lpt\u00b3.txt", false},
      {u"COM\u00b4.txt", true},
      {u"COM0", false},
      {u"lpt0.txt", false},
      {u"Com0 .log", false},
      {u"CLOCK$", false},
      {u"clock$.txt", false},
      {u"CONIN$", false},
      {u"conin$  .tar.gz", false},
      {u"CONOUT$", false},
      {u"ConOut$.jpg", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "name of " << c.name.size() << " units, expected " << c.plain;
  }
}

TEST(IsPlainFileName, LongestNameIs255Units) {
  // 251 units and the 4 of .txt make 255, the most allowed; one more n in front gives 256.
  const std::u16string longest = std::u16string(251, u'n') + u".txt";
  EXPECT_TRUE(IsPlainFileName(longest));
  EXPECT_FALSE(IsPlainFileName(u"n" + longest));
  EXPECT_FALSE(IsPlainFileName(std::u16string(4000, u'n')));
}

// A TargetFileName that a page built from what the client sent: only names inside the target.
TEST(StaysInsideTarget, AdmitsPlainNamesAndRelativeSubfolders) {
  // The outcomes hold each folder piece to the rules for a plain name: "sub." ends in a dot, CON
  // is a device, and two backslashes in a row leave an empty piece. A colon is refused whether it
  // follows a drive letter or begins a stream name.
  const struct {
    std::u16string_view name;
    bool inside;
  } cases[] = {
      {u"photo-17.jpg", true},
      {u"sub\\x.jpg", true},
      {u"sub/x.jpg", true},
      {u"a\\b\\c\\x.jpg", true},
      {u"..\\..\\x", false},
      {u"photo-..\\..\\x.jpg", false},
      {u"sub\\..\\..\\x.jpg", false},
      {u"../x.jpg", false},
      {u"..", false},
      {u"\\x.jpg", false},
      {u"/x.jpg", false},
      {u"C:\\x.jpg", false},
      {u"C:x.jpg", false},
      {u"\\\\server\\share\\x.jpg", false},
      {u"\\\\?\\C:\\x.jpg", false},
      {u"\\\\.\\pipe\\x", false},
      {u"x.jpg:shell.asp", false},
      {u"x.asp::$DATA", false},
      {u"sub\\", false},
      {u"sub\\\\x.jpg", false},
      {u"sub\\x.asp.", false},
      {u"sub\\NUL.jpg", false},
      {u"CON\\x.jpg", false},
      {u"sub.\\x.jpg", false},
      {u"...\\x.jpg", false},
      {u"x*.jpg", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StaysInsideTarget(c.name), c.inside) << testing::Narrow(c.name);
  }
}

TEST(ExtensionOf, TakesTextAfterTheLastDot) {
  // A leading dot counts like any other, so .htaccess is all extension. README and "trailing."
  // both give an empty one and cannot be told apart by it.
  const struct {
    std::u16string_view name;
    std::u16string_view extension;
  } cases[] = {
      {u"photo.jpg", u"jpg"}, {u"a.tar.gz", u"gz"}, {u"README", u""},
      {u"trailing.", u""},    {u".htaccess", u"htaccess"}, {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.name), c.extension);
}

TEST(ClimbsOut, PathsThatClimbOutOfTheirFolder) {
  for (std::u16string_view climbing : {u"..", u"C:\\uploads\\..\\", u"C:\\uploads\\a\\..\\..\\x\\", u"C:/uploads/../",
                                        u"D:\\up\\.. \\", u"D:\\up\\...\\", u"D:\\up\\. .\\", u"\\\\server\\share\\..\\"})
    EXPECT_TRUE(ClimbsOut(climbing)) << std::string(climbing.begin(), climbing.end());
  // Dots within a longer name do not climb: up..loads and ..x are ordinary names. A single dot
  // stays where it is.
  for (std::u16string_view staying : {u"", u".\\", u"C:\\uploads\\", u"C:\\up..loads\\", u"C:\\..x\\", u"D:\\up\\.\\",
                                      u"\\\\server\\share\\in\\"})
    EXPECT_FALSE(ClimbsOut(staying)) << std::string(staying.begin(), staying.end());
}

TEST(IsAbsolutePath, AbsolutePathsNameTheirDriveAndRootOrAShare) {
  // Either a drive letter, a colon and a separator, or two separators, a server and a share; both
  // kinds of slash serve.
  for (std::u16string_view absolute : {u"C:\\", u"C:\\uploads", u"d:/uploads/x.txt", u"\\\\server\\share",
                                       u"\\\\server\\share\\in\\x.txt", u"//server/share/x"})
    EXPECT_TRUE(IsAbsolutePath(absolute)) << std::string(absolute.begin(), absolute.end());
  for (std::u16string_view relative : {u"", u"x.txt", u".\\x.txt", u"..\\x", u"uploads\\x", u"\\x.txt", u"/x.txt",
                                       u"C:", u"C:x.txt", u"1:\\x", u"\\\\server", u"\\\\server\\",
                                       u"\\\\\\share", u"\\\\.\\C:\\x", u"\\\\?\\C:\\x", u"\\\\.\\pipe\\x"})
    EXPECT_FALSE(IsAbsolutePath(relative)) << std::string(relative.begin(), relative.end());
}

}  // namespace
}  // namespace upload
