/*
 * Tests the helpers that take header lines apart: cutting parameters off a line one at a time,
 * decoding UTF-8 strictly, and decoding an extended value made of charset, language and percent
 * escapes. Tables pair accepted input with its result and refused input with false. The decoded
 * text is compared only when the input is valid, so nothing is promised here about the output
 * after a refusal.
 */
#include "core/header_line.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace upload {
namespace {

using testing::Narrow;

TEST(TakeParameter, ReadsQuotedAndBareValuesInTurn) {
  // Each successful call moves rest past one parameter. Blanks around the semicolon and the equals
  // sign are skipped, and a semicolon between quotes belongs to the value.
  std::u16string_view rest = u" ; name=title;filename=\"a; b.txt\" ;  x = \"q\"\"; y=\"open";
  Parameter<char16_t> parameter;
  ASSERT_TRUE(TakeParameter(rest, parameter));
  EXPECT_EQ(parameter.key, u"name");
  EXPECT_EQ(parameter.value, u"title");
  ASSERT_TRUE(TakeParameter(rest, parameter));
  EXPECT_EQ(parameter.key, u"filename");
  EXPECT_EQ(parameter.value, u"a; b.txt");
  ASSERT_TRUE(TakeParameter(rest, parameter));
  EXPECT_EQ(parameter.key, u"x");
  EXPECT_EQ(parameter.value, u"q\"") << "the quote that ; follows closes the value";
  EXPECT_FALSE(TakeParameter(rest, parameter)) << "a quote that nothing closes";
  // A failed call leaves rest where it was, at the semicolon, so a caller can see what could not
  // be read.
  EXPECT_EQ(rest, u"; y=\"open");

  // Nothing left, only blanks, no semicolon in front, and no equals sign: each is refused.
  for (std::u16string_view stop : {u"", u"  ", u"x=1", u"; novalue"}) {
    std::u16string_view text = stop;
    // The call gets a copy of the view, so that it can be compared with the original afterwards.
    EXPECT_FALSE(TakeParameter(text, parameter)) << Narrow(stop);
    EXPECT_EQ(text, stop);
  }
}

TEST(DecodeUtf8, TakesValidUtf8AndRefusesTheRest) {
  const struct {
    std::string bytes;
    bool valid;
    std::u16string text;
  } cases[] = {
      {"", true, u""},
      {"plain", true, u"plain"},
      {"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", true, u"\u00e9\u65e5\U0001F600"},
      {"\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
      {"\xC0\x80", false, u""},          // overlong
      {"\xE0\x80\xAF", false, u""},      // overlong
      {"\xED\xA0\x80", false, u""},      // a surrogate
      {"\xF4\x90\x80\x80", false, u""},  // beyond U+10FFFF
      {"\xC3", false, u""},              // cut short
      {"\xE6\x97", false, u""},
      {"\x80", false, u""},
      {"\xC3\x28", false, u""},
      {"\xFF", false, u""},
  };
  for (const auto& c : cases) {
    std::u16string text;
    // The bytes are printed through PrintToString because many of the rows are not valid text.
    EXPECT_EQ(DecodeUtf8(c.bytes, text), c.valid) << ::testing::PrintToString(c.bytes);
    if (c.valid) EXPECT_EQ(text, c.text);
  }
}

// The charset is matched in any letter case, the language between the apostrophes is dropped, and
// hex digits may be of either case. The last row has a well-formed escape, but its byte FF can't
// occur in UTF-8.
TEST(DecodeUtf8Value, NeedsTheUtf8CharsetAndPrintableAscii) {
  const struct {
    std::u16string_view value;
    bool valid;
    std::u16string_view text;
  } cases[] = {
      {u"utf-8''a%20b.txt", true, u"a b.txt"},
      {u"UtF-8'de'%c3%a4.txt", true, u"\u00e4.txt"},
      {u"utf-8''", true, u""},
      {u"utf8''a.txt", false, u""},
      {u"iso-8859-1''a.txt", false, u""},
      {u"utf-8'a.txt", false, u""},
      {u"a.txt", false, u""},
      {u"utf-8''%4", false, u""},
      {u"utf-8''%zz", false, u""},
      {u"utf-8''\u00e9.txt", false, u""},
      {u"utf-8''a b", false, u""},
      {u"utf-8''%FF", false, u""},
  };
  for (const auto& c : cases) {
    std::u16string text;
    EXPECT_EQ(DecodeUtf8Value(c.value, text), c.valid) << Narrow(c.value);
    if (c.valid) EXPECT_EQ(text, c.text) << Narrow(c.value);
  }
}

}  // namespace
}  // namespace upload
