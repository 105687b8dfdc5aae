#include "core/field_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "comframe/error.h"
#include "test_support.h"

namespace upload {
namespace {

using testing::RaisedNumber;

std::u16string Part(std::u16string_view headers, std::u16string_view value) {
  return u"-B\r\nContent-Disposition: " + std::u16string(headers) + u"\r\n\r\n" + std::u16string(value) + u"\r\n";
}

TEST(FieldKey, IsTheWholeHeaderLineAndBlankLine) {
  EXPECT_EQ(FieldKey(u"title"), u"form-data; name=\"title\"\r\n\r\n");
  EXPECT_EQ(FieldKey(u""), u"form-data; name=\"\"\r\n\r\n");
}

TEST(LookupField, FindsValuesOfPlainFields) {
  const std::u16string text = Part(u"form-data; name=\"note\"", u"first line\r\nsecond line") +
                              Part(u"form-data; name=\"f\"; filename=\"a.txt\"", u"file data") +
                              Part(u"form-data; name=\"Title\"", u"The Mixed Case") +
                              Part(u"form-data; name=\"title\"", u"second title") +
                              Part(u"form-data; name=\"typed\"\r\nContent-Type: text/plain", u"typed value") +
                              Part(u"form-data; name=\"empty\"", u"") +
                              Part(u"form-data; name=\"\"", u"nameless") + u"-B--\r\n";
  const struct {
    std::u16string_view name;
    std::u16string_view value;
  } cases[] = {
      {u"note", u"first line"},       // a text area gives its first line
      {u"f", u""},                    // a file field is not a plain field
      {u"title", u"The Mixed Case"},  // first same-named part wins, in any case, value keeps its case
      {u"TITLE", u"The Mixed Case"},
      {u"typed", u""},                // more headers after the name line: not found
      {u"empty", u""},
      {u"", u"nameless"},
      {u"missing", u""},
      {u"not", u""},                  // a prefix of a name is not the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupField(text, c.name, AsciiUpcase), c.value) << "name of " << c.name.size() << " units";
  }
}

TEST(LookupField, KeyInsideEarlierContentIsFoundFirst) {
  const std::u16string text =
      Part(u"form-data; name=\"f\"; filename=\"x.txt\"", u"junk form-data; name=\"a\"\r\n\r\nfrom the file") +
      Part(u"form-data; name=\"a\"", u"real value");
  EXPECT_EQ(LookupField(text, u"a", AsciiUpcase), u"from the file");
}

// The value in place, so that its body bytes can be read in the page's code page.
TEST(FieldValueOf, GivesTheValueWhereItLiesInTheText) {
  const std::u16string text = Part(u"form-data; name=\"a\"", u"value") + Part(u"form-data; name=\"e\"", u"");
  const std::optional<std::u16string_view> value = FieldValueOf(text, u"A", AsciiUpcase);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, u"value");
  EXPECT_EQ(value->data(), text.data() + text.find(u"value"));
  EXPECT_EQ(FieldValueOf(text, u"e", AsciiUpcase), std::u16string_view()) << "an empty value is a value";
  EXPECT_FALSE(FieldValueOf(text, u"b", AsciiUpcase)) << "no such field";
}

TEST(LookupField, ValueWithoutLineBreakAfterItRaises) {
  const std::u16string_view texts[] = {
      u"form-data; name=\"a\"\r\n\r\nvalue cut short",
      u"form-data; name=\"a\"\r\n\r\n",
      u"form-data; name=\"a\"\r\n\r\nvalue\r",
  };
  for (std::u16string_view text : texts) {
    EXPECT_EQ(RaisedNumber([&] { LookupField(text, u"a", AsciiUpcase); }), comframe::kInvalidArgument);
  }
}

TEST(LookupField, NamesFoldWithTheGivenUpcase) {
  const std::u16string text = Part(u"form-data; name=\"\u00e9t\u00e9\"", u"summer");
  EXPECT_EQ(LookupField(text, u"\u00c9T\u00c9", AsciiUpcase), u"");
  EXPECT_EQ(LookupField(text, u"\u00c9T\u00c9", testing::Latin1Upcase), u"summer");
}

TEST(LookupField, FindsAFieldAtTheEndOfALargeBody) {
  std::u16string text = Part(u"form-data; name=\"f\"; filename=\"big\"", std::u16string(511000, u'z'));
  text += Part(u"form-data; name=\"last\"", u"Found");
  ASSERT_GE(text.size(), 511000u);
  EXPECT_EQ(LookupField(text, u"LAST", AsciiUpcase), u"Found");
}

// The text is folded in windows of 32768 units: a key across any seam, at any offset into it, is
// found, and the first of two keys still wins when the first lies across a seam.
TEST(LookupField, FindsKeysAcrossTheFoldingWindows) {
  const std::u16string key = FieldKey(u"seam");
  const std::size_t seams[] = {32768, 65536};
  for (std::size_t seam : seams) {
    for (std::size_t into = 0; into <= key.size(); ++into) {
      const std::size_t keyStart = seam - into;
      const std::u16string lead = u"-B\r\nContent-Disposition: ";
      std::u16string text(keyStart - lead.size(), u'z');
      text += Part(u"form-data; name=\"Seam\"", u"first") + Part(u"form-data; name=\"SEAM\"", u"second");
      ASSERT_EQ(text.find(u"form-data; name=\"Seam\""), keyStart);
      EXPECT_EQ(LookupField(text, u"sEaM", AsciiUpcase), u"first") << "key starts " << into << " before " << seam;
    }
  }
}

}  // namespace
}  // namespace upload
