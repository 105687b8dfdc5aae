#include "core/field_lookup.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/error.h"
#include "test_support.h"

namespace upload {
namespace {

using testing::RaisedNumber;

// One part of the request text, up to the first hyphen of the next delimiter line (the text lacks the
// body's first byte, so its own first delimiter line starts with one hyphen).
std::u16string Part(std::u16string_view headers, std::u16string_view value) {
  return u"-B\r\nContent-Disposition: " + std::u16string(headers) + u"\r\n\r\n" + std::u16string(value) + u"\r\n-";
}

// A request text of parts as a client sends them: each one's header lines, then its value.
std::u16string Body(std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> parts) {
  std::u16string text = u"-";
  for (const auto& [headers, value] : parts) text += u"-B\r\n" + std::u16string(headers) + u"\r\n\r\n" + std::u16string(value) + u"\r\n-";
  return text.substr(1) + u"-B--\r\n";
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
                              Part(u"form-data; name=\"\"", u"nameless") + u"B--\r\n";
  const struct {
    std::u16string_view name;
    std::u16string_view value;
  } cases[] = {
      {u"note", u"first line"},       // a text area gives its first line
      {u"f", u""},                    // a file field is not a plain field
      {u"title", u"The Mixed Case"},  // first same-named part wins, in any case, value keeps its case
      {u"TITLE", u"The Mixed Case"},
      {u"typed", u"typed value"},     // more headers after the name line
      {u"empty", u""},
      {u"", u"nameless"},
      {u"missing", u""},
      {u"not", u""},                  // a prefix of a name is not the name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupField(text, c.name, AsciiUpcase), c.value) << "name of " << c.name.size() << " units";
  }
}

// Fields as the clients of today send them: other header lines before or after the disposition,
// an unquoted name, the name anywhere on the line.
TEST(LookupField, FindsFieldsOfEveryClientShape) {
  const std::u16string text = Body({
      {u"Content-Disposition: form-data; name=\"mime\"\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
       u"Content-Transfer-Encoding: 8bit",
       u"from httpmime"},
      {u"Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; name=title", u"from .NET"},
      {u"content-disposition:form-data;name=\"nospace\"", u"tight"},
      {u"Content-Disposition: form-data; x=\"name=decoy\"; name=\"later\"", u"name last"},
      {u"Content-Disposition: form-data; name=\"decoy\"", u"not name=later"},
      {u"Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"", u"file data"},
      {u"Content-Disposition: form-data; name=\"ext\"; filename*=utf-8''a.txt", u"file data"},
      {u"Content-Disposition: form-data; name=lf", u"one\ntwo\r\nthree"},
      {u"Content-Disposition: form-data; name=\"q\"\"", u"quote inside"},
      {u"Content-Disposition: form-data; name=\"open", u"never closed"},
      {u"Content-Disposition: form-data; name=\"half\"; filename=\"a.txt", u"file data"},
      {u"X-Name: name=\"other\"\r\nContent-Disposition: form-data; name=\"n1\"", u"first"},
      {u"Content-Disposition: form-data; name=\"N1\"; x=1", u"second"},
      {u"Content-Disposition: form-data; name=\"empty\"\r\nContent-Type: text/plain", u""},
  });
  const struct {
    std::u16string_view name;
    std::u16string_view value;
  } cases[] = {
      {u"mime", u"from httpmime"},
      {u"TITLE", u"from .NET"},
      {u"nospace", u"tight"},
      {u"later", u"name last"},
      {u"file", u""},  // a file field is not a plain field
      {u"ext", u""},
      {u"lf", u"one\ntwo"},  // up to the first CR LF: a bare LF stays in the value
      {u"q\"", u"quote inside"},
      {u"open", u""},
      {u"half", u""},  // a line that does not read to its end may hide a file name
      {u"other", u""},  // only the disposition names the field
      {u"n1", u"first"},  // the first part of that name
      {u"empty", u""},
      {u"missing", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupField(text, c.name, AsciiUpcase), c.value) << testing::Narrow(c.name);
  }
}

// A browser's field is found where it always was: its key wins over an earlier part of the same name
// that only the parameters name, and over a part after a preamble.
TEST(LookupField, BrowsersKeyWinsAsItAlwaysHas) {
  const std::u16string text = Body({{u"Content-Disposition: form-data; name=a\r\nContent-Type: text/plain", u"shape"},
                                    {u"Content-Disposition: form-data; name=\"a\"", u"browser"}});
  EXPECT_EQ(LookupField(text, u"a", AsciiUpcase), u"browser");
  const std::u16string preamble = u"\n\r\n--" + Body({{u"Content-Disposition: form-data; name=b; x=1", u"after"}});
  EXPECT_EQ(LookupField(preamble, u"b", AsciiUpcase), u"after");
  EXPECT_EQ(LookupField(u"junk\r\n--B\r\nContent-Disposition: form-data; name=c\r\n\r\nv\r\n--B--\r\n", u"c", AsciiUpcase),
            u"")
      << "a body that does not open with its delimiter has no parts to trust";
}

// Parts are only where delimiter lines begin them: a disposition inside a value, or after a line that
// merely starts with the delimiter, names nothing, and the closing delimiter ends the search.
TEST(LookupField, PartsBeginOnlyAtDelimiterLines) {
  const std::u16string text =
      Body({{u"Content-Disposition: form-data; name=f; filename=x.bin",
             u"x\r\n--BB\r\nContent-Disposition: form-data; name=inner\r\n\r\nno"},
            {u"Content-Disposition: form-data; name=real; x=1", u"yes"}}) +
      u"\r\n--B\r\nContent-Disposition: form-data; name=after\r\n\r\nepilogue\r\n";
  EXPECT_EQ(LookupField(text, u"inner", AsciiUpcase), u"");
  EXPECT_EQ(LookupField(text, u"real", AsciiUpcase), u"yes");
  EXPECT_EQ(LookupField(text, u"after", AsciiUpcase), u"");
}

TEST(LookupField, NamedPartWithoutLineBreakAfterItsValueRaises) {
  const std::u16string text = u"-B\r\nContent-Disposition: form-data; name=a\r\n\r\ncut short";
  EXPECT_EQ(RaisedNumber([&] { LookupField(text, u"a", AsciiUpcase); }), portable::kInvalidArgument);
  EXPECT_EQ(LookupField(u"-B\r\nContent-Disposition: form-data; name=a\r\n", u"a", AsciiUpcase), u"")
      << "headers that never end";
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
    EXPECT_EQ(RaisedNumber([&] { LookupField(text, u"a", AsciiUpcase); }), portable::kInvalidArgument);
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
