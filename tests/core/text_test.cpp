#include "core/text.h"

#include <gtest/gtest.h>

namespace upload {
namespace {

struct PositionCase {
  std::u16string_view text;
  std::u16string_view what;
  std::int32_t from;
  std::int32_t expected;
};

TEST(PositionOf, FindsFirstOccurrenceAtOrAfterFrom) {
  const PositionCase cases[] = {
      {u"abcabc", u"bc", 1, 2},   // first
      {u"abcabc", u"bc", 2, 2},   // at `from` itself
      {u"abcabc", u"bc", 3, 5},   // after `from`
      {u"abcabc", u"bc", 6, 0},   // only earlier ones
      {u"abcabc", u"x", 1, 0},    // none
      {u"aBc", u"b", 1, 0},       // case-sensitive
      {u"abc", u"abcd", 1, 0},    // longer than the text
      {u"abc", u"a", 0, 1},       // from below 1: from the start
      {u"abc", u"a", -7, 1},
      {u"abc", u"", 2, 2},        // empty: found at from
      {u"abc", u"", 4, 4},        // ... up to one past the end
      {u"abc", u"", 5, 0},
      {u"", u"", 1, 1},
      {u"", u"a", 1, 0},
      // A partial match that must fall back to a shorter one inside it, not start afresh.
      {u"aaab", u"aab", 1, 2},
      {u"abababc", u"ababc", 1, 3},
      {u"abaabab", u"abab", 1, 4},
      {u"-----x", u"---x", 1, 3},
      {u"xx-AaB03-AaB03x", u"-AaB03x", 1, 9},
      {u"ab-ab-abc", u"ab-abc", 2, 4},
  };
  for (const PositionCase& c : cases) {
    EXPECT_EQ(PositionOf(c.text, c.what, c.from), c.expected)
        << "from " << c.from << " in text of " << c.text.size();
  }
}

// Long patterns such as a delimiter, also in texts that repeat most of the pattern over and over
// and in texts of one unit.
TEST(PositionOf, FindsLongPatternsAlike) {
  const std::u16string delimiter = u"-----WebKitFormBoundary7MA4YWxkTrZu0gW";
  const std::u16string nearly = u"\r\n-" + delimiter.substr(0, delimiter.size() - 1);
  std::u16string repeats;
  for (int i = 0; i < 50; ++i) repeats += nearly;
  const std::u16string periodic(300, u'a');
  const std::u16string periodicPattern = std::u16string(20, u'a') + u"b";
  struct LongCase {
    std::u16string text;
    std::u16string_view what;
    std::int32_t from;
    std::int32_t expected;
  };
  const LongCase cases[] = {
      {u"head\r\n" + delimiter + u"--", delimiter, 1, 7},
      {delimiter + u"x" + delimiter, delimiter, 2, static_cast<std::int32_t>(delimiter.size()) + 2},
      {repeats, delimiter, 1, 0},
      {repeats + u"\r\n" + delimiter, delimiter, 1, static_cast<std::int32_t>(repeats.size()) + 3},
      {periodic, periodicPattern, 1, 0},
      {periodic + u"b", periodicPattern, 1, 281},
      {periodic + u"b", periodicPattern, 282, 0},
      {delimiter.substr(1), delimiter, 1, 0},  // longer than the text
      {delimiter, delimiter, 100, 0},          // from beyond the end
  };
  for (const LongCase& c : cases) {
    EXPECT_EQ(PositionOf(c.text, c.what, c.from), c.expected) << "from " << c.from << " in text of " << c.text.size();
  }
}

TEST(AsciiUpcase, FoldsOnlyAsciiLettersInPlace) {
  std::u16string text = u"az AZ `{@[09 \u00e9\u0434";
  AsciiUpcase(text.data(), text.size());
  EXPECT_EQ(text, u"AZ AZ `{@[09 \u00e9\u0434");
}

TEST(Upcased, LeavesTheOriginalAlone) {
  const std::u16string original = u"Mixed";
  EXPECT_EQ(Upcased(original, AsciiUpcase), u"MIXED");
  EXPECT_EQ(original, u"Mixed");
}

TEST(ShowingControls, WritesEachControlCharacterAsItsHexCode) {
  EXPECT_EQ(u"plain name.txt", ShowingControls(u"plain name.txt"));
  EXPECT_EQ(u"a\\x00b\\x01\\x09\\x0A\\x0D\\x1B[\\x1F", ShowingControls(std::u16string_view(u"a\0b\x01\t\n\r\x1b[\x1f", 10)));
  EXPECT_EQ(u"\\x7F\\x80\\x9F\u00a0\u00e9<&>\u65e5", ShowingControls(u"\x7f\x80\x9f\u00a0\u00e9<&>\u65e5"));
  EXPECT_EQ(u"\\x5C stays", ShowingControls(u"\\x5C stays")) << "a backslash is no control character";
}

}  // namespace
}  // namespace upload
