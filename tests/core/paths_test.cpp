/*
 * Checks how a target folder is worked out from the current path and a new input, and how a page's
 * folder is cut from its path, with tables of exact results and one test of the length limit.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/error.h"
#include "test_support.h"

namespace upload {
namespace {

// Only a backslash counts as an ending, so D:/up/ still gains one and becomes D:/up/\.
TEST(TargetPathFromInput, EndsEveryAssignedPathWithABackslash) {
  const struct {
    std::u16string_view current;
    std::u16string_view input;
    std::u16string_view result;
  } cases[] = {
      {u"C:\\old\\", u"", u"C:\\old\\"},  // empty input keeps the current path
      {u"", u"", u""},
      {u"C:\\old\\", u"D:\\up", u"D:\\up\\"},
      {u"C:\\old\\", u"D:\\up\\", u"D:\\up\\"},
      {u"", u"D:/up/", u"D:/up/\\"},
      {u"", u"\\", u"\\"},
      {u"", u"x", u"x\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetPathFromInput(c.current, c.input), c.result);
}

// Forward slashes do not divide folders here, and a path without any backslash comes back whole.
TEST(PageFolderOf, KeepsEverythingUpToTheLastBackslash) {
  const struct {
    std::u16string_view path;
    std::u16string_view directory;
  } cases[] = {
      {u"D:\\site\\upload\\receive.asp", u"D:\\site\\upload\\"},
      {u"C:\\receive.asp", u"C:\\"},
      {u"receive.asp", u"receive.asp"},
      {u"a/b/c.asp", u"a/b/c.asp"},
      {u"\\\\server\\share\\receive.asp", u"\\\\server\\share\\"},
      {u"D:\\site\\", u"D:\\site\\"},
      {u"\\", u"\\"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(PageFolderOf(c.path), c.directory);
}

TEST(PageFolderOf, LongestPathIs32767Units) {
  // 3 units of C:\, 32763 letters and the last backslash make 32767; the unit added below goes one
  // past the limit.
  std::u16string path = u"C:\\" + std::u16string(32767 - 4, u'a') + u"\\";
  ASSERT_EQ(path.size(), 32767u);
  EXPECT_EQ(PageFolderOf(path), path);
  path += u'b';
  EXPECT_EQ(testing::RaisedNumber([&] { PageFolderOf(path); }), portable::kOverflow);
}

}  // namespace
}  // namespace upload
