/*
 * Checks how the uploaded file is found in the text of a request and cut out of it. FindFileHeader
 * reads the client's file name and the position of the filename= key; LocateContent searches on
 * from there and, with the delimiter from DelimiterOf and the body's size, gives the range that
 * TakeContent cuts out. Positions count from 1, and a range's end is its last unit. The request
 * text lacks the body's first byte, so the delimiter has one hyphen where the body has two, and
 * the body's size is one more than the text's length.
 */
#include "core/file_part.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/body_chars.h"
#include "core/file_names.h"
#include "core/text.h"
#include "portable/error.h"
#include "test_support.h"

namespace upload {
namespace {

using testing::RaisedNumber;
using testing::RequestTextOf;
using testing::Widen;

// A two-part body as a browser sends it: a text field, then the file.
std::string UploadBody(std::string_view fileNameHeader, std::string_view content,
                       std::string_view fieldValue = "hello") {
  std::string body = "--AaB03x\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n";
  body += fieldValue;
  // What the caller passes lands on the same line as the field name and brings its own quotes, so
  // a case can be malformed or hold several parameters.
  body += "\r\n--AaB03x\r\nContent-Disposition: form-data; name=\"f\"; ";
  body += fileNameHeader;
  body += "\r\nContent-Type: application/octet-stream\r\n\r\n";
  body += content;
  body += "\r\n--AaB03x--\r\n";
  return body;
}

struct HeaderCase {
  const char* what;
  std::string header;
  HeaderOutcome outcome;
  std::u16string_view clientName;
};

TEST(FindFileHeader, TakesTheNameWithoutFolders) {
  const HeaderCase cases[] = {
      {"Windows path", "filename=\"C:\\My Files\\photo.jpg\"", HeaderOutcome::Found, u"photo.jpg"},
      {"bare name", "filename=\"photo.jpg\"", HeaderOutcome::Found, u"photo.jpg"},
      {"slash after backslash", "filename=\"C:\\x\\a/b.txt\"", HeaderOutcome::Found, u"b.txt"},
      {"backslash after slash", "filename=\"x/y\\c.txt\"", HeaderOutcome::Found, u"c.txt"},
      {"unix path", "filename=\"/home/u/d.txt\"", HeaderOutcome::Found, u"d.txt"},
      {"one unit", "filename=\"a\"", HeaderOutcome::Found, u"a"},
      {"quote inside the name", "filename=\"a\"b.txt\"", HeaderOutcome::Found, u"a\"b.txt"},
      {"no file sent", "filename=\"\"", HeaderOutcome::NoFile, u""},
      {"folders only", "filename=\"C:\\dir\\\"", HeaderOutcome::NoFile, u""},
      {"ends in slash", "filename=\"dir/\"", HeaderOutcome::NoFile, u""},
      {"unquoted bare name", "filename=photo.jpg", HeaderOutcome::Found, u"photo.jpg"},
      {"unquoted, a quote inside", "filename=photo.jpg\"", HeaderOutcome::Found, u"photo.jpg\""},
      {"unquoted path", "filename=C:\\x\\a.txt", HeaderOutcome::Found, u"a.txt"},
      {"unquoted path, slash last", "filename=C:\\x\\a/b.txt", HeaderOutcome::Found, u"b.txt"},
      {"unquoted, backslash first", "filename=\\a.txt", HeaderOutcome::Found, u"a.txt"},
      {"unquoted folders only", "filename=C:\\x\\", HeaderOutcome::NoFile, u""},
      {"unquoted empty", "filename=", HeaderOutcome::NoFile, u""},
      {"quote before the last backslash", "filename=\"a\"\\b.txt\"", HeaderOutcome::Found, u"b.txt"},
      {"quote not closed before CR LF", "filename=\"photo.jpg", HeaderOutcome::NoFile, u""},
      {"upper-case key", "FILENAME=\"photo.jpg\"", HeaderOutcome::NoFormInput, u""},
      {"no key", "file=\"photo.jpg\"", HeaderOutcome::NoFormInput, u""},
  };
  for (const HeaderCase& c : cases) {
    FileHeader header;
    // The left over text makes the rows without a file prove that the call empties the name.
    header.clientName = u"left over";
    EXPECT_EQ(FindFileHeader(RequestTextOf(UploadBody(c.header, "data")), header), c.outcome) << c.what;
    EXPECT_EQ(header.clientName, c.clientName) << c.what;
  }
}

TEST(FindFileHeader, ReportsThePositionsItFound) {
  //                                 1234567890123 4
  const std::u16string text = u"xx filename=\"ab\"\r\n";
  FileHeader header;
  ASSERT_EQ(FindFileHeader(text, header), HeaderOutcome::Found);
  // "xx " fills 1 to 3, so the key is at 4 and its nine units end at 12; the opening quote is 13,
  // ab takes 14 and 15, and the closing quote is 16.
  EXPECT_EQ(header.fileNamePos, 4);
  EXPECT_EQ(header.closingQuotePos, 16);
  EXPECT_EQ(header.clientName, u"ab");
}

TEST(FindFileHeader, EmptyValueEndingTheLineIsNoFile) {
  // The only quote is the opening one, and nothing closes it; a quote in the content does not.
  FileHeader header;
  EXPECT_EQ(FindFileHeader(u"filename=\"\r\n\r\ndata\"\r\n", header), HeaderOutcome::NoFile);
  // The key's position is kept though there is no file. As positions start at 1, the 0 below means
  // that no closing quote was found.
  EXPECT_EQ(header.fileNamePos, 1);
  EXPECT_EQ(header.closingQuotePos, 0);
}

TEST(FindFileHeader, CutShortAfterTheKey) {
  // Without a CR LF the line never ends, so even the properly quoted a gives no name; a lone CR is
  // not enough.
  const std::u16string_view texts[] = {u"filename=", u"filename=\"", u"filename=\"a", u"filename=\"a\"\r"};
  for (std::u16string_view text : texts) {
    FileHeader header;
    EXPECT_EQ(FindFileHeader(text, header), HeaderOutcome::NoFile);
    EXPECT_EQ(header.fileNamePos, 1);
    EXPECT_EQ(header.closingQuotePos, 0);
  }
}

TEST(FindFileHeader, FirstFileNameKeyWins) {
  // A text field holding filename=... comes before the file's own header; the first one is taken.
  FileHeader header;
  const std::string body = UploadBody("filename=\"real.txt\"", "data", "filename=\"fake.txt\"");
  ASSERT_EQ(FindFileHeader(RequestTextOf(body), header), HeaderOutcome::Found);
  EXPECT_EQ(header.clientName, u"fake.txt");
}

TEST(FindFileHeader, WorksBeyondSixteenBitPositions) {
  const std::string body = UploadBody("filename=\"big.bin\"", "data", std::string(40000, 'v'));
  const std::u16string text = RequestTextOf(body);
  FileHeader header;
  ASSERT_EQ(FindFileHeader(text, header), HeaderOutcome::Found);
  EXPECT_GT(header.fileNamePos, 40000);
  EXPECT_EQ(text.substr(static_cast<std::size_t>(header.fileNamePos) - 1, 9), u"filename=");
  // The key takes 9 units; the opening quote and the seven of big.bin make 8 more, which leads to
  // the closing quote.
  EXPECT_EQ(header.closingQuotePos, header.fileNamePos + 9 + 8);
  EXPECT_EQ(header.clientName, u"big.bin");

  const ContentRange range = LocateContent(text, header.fileNamePos, u"-AaB03x", static_cast<std::int32_t>(body.size()));
  EXPECT_EQ(TakeContent(text, range), u"data");
}

// The decoder sees the whole value, folders included, and the folders come off what it gives:
// under a double-byte code page a character's trail byte may be a backslash.
TEST(FindFileHeader, TakesTheFoldersOffTheDecodedValue) {
  std::u16string seen;
  const TextDecoder decode = [&](std::u16string_view raw) {
    seen = raw;
    std::u16string decoded(raw);
    // \x95\x5C stands for one character, as 表 does under 932.
    for (std::size_t at; (at = decoded.find(u"\x95\\")) != std::u16string::npos;) decoded.replace(at, 2, u"\u8868");
    return decoded;
  };
  FileHeader header;
  ASSERT_EQ(FindFileHeader(RequestTextOf(UploadBody("filename=\"C:\\d\\\x95\\x.txt\"", "data")), header, decode),
            HeaderOutcome::Found);
  // The decoder gets the value with its opening quote but without the closing one.
  EXPECT_EQ(seen, u"\"C:\\d\\\x95\\x.txt");
  // Decoding turns \x95 and the backslash after it into one character, so the last backslash left
  // is the one after d. Taking the folders off first would split the pair and lose the character.
  EXPECT_EQ(header.clientName, u"\u8868x.txt");
  EXPECT_EQ(FindFileHeader(RequestTextOf(UploadBody("filename=\"C:\\d\\\x95\\x.txt\"", "data")), header),
            HeaderOutcome::Found);
  EXPECT_EQ(header.clientName, u"x.txt") << "without a decoder, the trail byte is taken for a folder's end";
}

// The value is read on the line of filename= alone, as the clients of today write it: a name never
// comes from beyond the line's CR LF, and filename*=utf-8''... after the value gives the name in full.
TEST(FindFileHeader, ReadsTheValueOnItsOwnLine) {
  // A filename* after the value wins if it is valid UTF-8 and still holds a name once its folders
  // are gone; otherwise the plain value stands. Percent signs are decoded before the folders come
  // off: C%3A%5Cx%2Fy.txt becomes C:\x/y.txt and then y.txt. A bare value ends at a semicolon or
  // white space. A quoted one runs to a quote that ends the line, or else to one that a semicolon
  // follows.
  const HeaderCase cases[] = {
      {".NET, bare values", "filename=photo.jpg; filename*=utf-8''photo.jpg", HeaderOutcome::Found, u"photo.jpg"},
      {".NET, an encoded word and filename*",
       "filename=\"=?utf-8?B?Wm/DqyDml6Xmnmwg8J+YgC5qcGc=?=\"; filename*=utf-8''Zo%C3%AB%20%E6%97%A5%E6%9C%AC.jpg",
       HeaderOutcome::Found, u"Zo\u00eb \u65e5\u672c.jpg"},
      {"filename then filename*", "filename=\"photo.jpg\"; filename*=utf-8''other.jpg", HeaderOutcome::Found,
       u"other.jpg"},
      {"the charset in any case", "filename=\"a.jpg\"; filename*=UTF-8'en'b%2Ejpg", HeaderOutcome::Found, u"b.jpg"},
      {"the key in any case", "filename=\"a.jpg\"; FileName*=utf-8''b.jpg", HeaderOutcome::Found, u"b.jpg"},
      {"a character beyond the BMP", "filename=\"a.jpg\"; filename*=utf-8''%F0%9F%98%80.jpg", HeaderOutcome::Found,
       u"\U0001F600.jpg"},
      {"filename* with folders", "filename=\"a.jpg\"; filename*=utf-8''C%3A%5Cx%2Fy.txt", HeaderOutcome::Found,
       u"y.txt"},
      {"filename* quoted after a bare value", "filename=a.jpg; filename*=\"utf-8''q.jpg\"", HeaderOutcome::Found,
       u"q.jpg"},
      // The line ends with a quote: as a browser's name always has, the value runs to it.
      {"filename* quoted after a quoted value", "filename=\"a.jpg\"; filename*=\"utf-8''q.jpg\"",
       HeaderOutcome::Found, u"a.jpg\"; filename*=\"utf-8''q.jpg"},
      {"filename* in another charset", "filename=\"a.jpg\"; filename*=iso-8859-1''caf%E9.txt", HeaderOutcome::Found,
       u"a.jpg"},
      {"filename* not valid UTF-8", "filename=\"a.jpg\"; filename*=utf-8''%C3.txt", HeaderOutcome::Found, u"a.jpg"},
      {"filename* with a bad percent", "filename=\"a.jpg\"; filename*=utf-8''%G1.txt", HeaderOutcome::Found, u"a.jpg"},
      {"filename* empty", "filename=\"a.jpg\"; filename*=utf-8''", HeaderOutcome::Found, u"a.jpg"},
      {"filename* with no name but folders", "filename=\"a.jpg\"; filename*=utf-8''x%5C", HeaderOutcome::Found,
       u"a.jpg"},
      {"filename* before filename=", "filename*=utf-8''first.txt; filename=\"second.txt\"", HeaderOutcome::Found,
       u"second.txt"},
      {"filename* beside an empty value", "filename=\"\"; filename*=utf-8''z.txt", HeaderOutcome::Found, u"z.txt"},
      {"filename* beside a bare empty value", "filename=; filename*=utf-8''z.txt", HeaderOutcome::Found, u"z.txt"},
      {"a bare value ends at white space", "filename=my photo.jpg", HeaderOutcome::Found, u"my"},
      {"a parameter after a quoted value", "filename=\"a.txt\"; size=10", HeaderOutcome::Found, u"a.txt"},
      {"white space after the quote", "filename=\"a.txt\" \t", HeaderOutcome::Found, u"a.txt"},
      {"a quote inside, the value ending the line", "filename=\"a\";b.txt\"", HeaderOutcome::Found, u"a\";b.txt"},
      {"WebClient's raw quote and backslash", "filename=\"q\"uote;semi\\back.txt\"", HeaderOutcome::Found,
       u"back.txt"},
      {"a quote that nothing on the line closes", "filename=\"abc; x=1", HeaderOutcome::NoFile, u""},
  };
  for (const HeaderCase& c : cases) {
    FileHeader header;
    // The content holds a backslash, then a quote before a CR LF, so a search that ran past the
    // header line could come back with CD as the name and fail the row.
    EXPECT_EQ(FindFileHeader(RequestTextOf(UploadBody(c.header, "AB\\CD\"\r\nEF")), header), c.outcome) << c.what;
    EXPECT_EQ(header.clientName, c.clientName) << c.what;
  }
}

// What follows the line (the other headers, the content) is never read for the name, even where
// it holds a quote, a backslash or " CR LF, as today's content may.
TEST(FindFileHeader, NeverTakesANameFromBeyondTheLine) {
  const std::u16string_view texts[] = {
      u"filename=photo.jpg\r\n\r\nAB\\CD\"\r\nEF",
      u"filename=\"open\r\n\r\nAB\\CD\"\r\nEF",
      u"filename=\"a\" x\r\n\r\nCD\"\r\nEF",
  };
  // In the third text an x follows the quote after a, so that quote neither ends the line nor
  // stands before a semicolon, and the value counts as unclosed.
  const HeaderOutcome outcomes[] = {HeaderOutcome::Found, HeaderOutcome::NoFile, HeaderOutcome::NoFile};
  const std::u16string_view names[] = {u"photo.jpg", u"", u""};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    FileHeader header;
    EXPECT_EQ(FindFileHeader(texts[i], header), outcomes[i]) << i;
    EXPECT_EQ(header.clientName, names[i]) << i;
    EXPECT_EQ(header.closingQuotePos, 0) << i;
  }
}

// The name of filename* is UTF-8 whatever the page's code page: the decoder is not asked for it.
TEST(FindFileHeader, ExtendedNameIsNotReadInThePagesCodePage) {
  bool asked = false;
  const TextDecoder decode = [&](std::u16string_view raw) {
    asked = true;
    return std::u16string(raw);
  };
  FileHeader header;
  const std::string line = "filename=\"x.txt\"; filename*=utf-8''%C3%A9.txt";
  ASSERT_EQ(FindFileHeader(RequestTextOf(UploadBody(line, "data")), header, decode), HeaderOutcome::Found);
  EXPECT_EQ(header.clientName, u"\u00e9.txt");
  // This must be checked before the next call, which sets the flag. It also shows that the plain
  // value is not decoded when filename* supplies the name.
  EXPECT_FALSE(asked);
  ASSERT_EQ(FindFileHeader(RequestTextOf(UploadBody("filename=\"x.txt\"", "data")), header, decode),
            HeaderOutcome::Found);
  EXPECT_TRUE(asked);
}

TEST(DelimiterOf, StopsAtTheFirstLineBreak) {
  // Without a CR LF the whole text is the delimiter. An empty first line gives an empty delimiter,
  // whose effect on LocateContent is tested further down.
  const struct {
    std::u16string_view line;
    std::u16string_view delimiter;
  } cases[] = {
      {u"-AaB03x\r\n", u"-AaB03x"},
      {u"-AaB03x\r\nmore\r\n", u"-AaB03x"},
      {u"-A\rB\nC\r\n", u"-A\rB\nC"},  // a lone CR or LF is no line break
      {u"no break", u"no break"},
      {u"\r\n", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(DelimiterOf(c.line), c.delimiter);
}

// The content range of a body whose file part holds `content`.
struct Located {
  std::u16string text;
  ContentRange range;
};
// Finds the header, then the range from its position. A missing header is reported but does not
// stop the helper, since a failed EXPECT lets the code run on.
Located LocateIn(const std::string& body, std::u16string_view delimiter = u"-AaB03x") {
  Located located{RequestTextOf(body), {}};
  FileHeader header;
  EXPECT_EQ(FindFileHeader(located.text, header), HeaderOutcome::Found);
  located.range = LocateContent(located.text, header.fileNamePos, delimiter, static_cast<std::int32_t>(body.size()));
  return located;
}

TEST(LocateContent, FindsTheContentBetweenHeadersAndDelimiter) {
  // Content that ends in its own CR LF must keep it, and -AaB03 lacks the x that would make it the
  // delimiter. The string with a zero byte needs its length of 3 given, or it would end at once.
  const std::string contents[] = {"hello", "x", "line one\r\nline two\r\n", "-AaB03 almost", std::string("\0\xff\r", 3)};
  for (const std::string& content : contents) {
    const Located located = LocateIn(UploadBody("filename=\"a.bin\"", content));
    EXPECT_EQ(located.range.length, static_cast<std::int32_t>(content.size()));
    EXPECT_EQ(located.range.end, located.range.start + located.range.length - 1);
    EXPECT_EQ(TakeContent(located.text, located.range), Widen(content));
  }
}

TEST(LocateContent, EmptyContentHasLengthZero) {
  const Located located = LocateIn(UploadBody("filename=\"empty.txt\"", ""));
  EXPECT_EQ(located.range.length, 0);
  // As the end is inclusive, an empty range has its end one before its start.
  EXPECT_EQ(located.range.end, located.range.start - 1);
  EXPECT_EQ(TakeContent(located.text, located.range), u"");
}

TEST(LocateContent, CountsFromTheFileHeaderNotTheStart) {
  // The text field before the file has its own blank line; it must not be taken for the file's.
  const std::u16string text = u"name=\"n\"\r\n\r\nv\r\n--B\r\nfilename=\"f\"\r\n\r\nDATA\r\n--B--";
  const std::int32_t fileNamePos = PositionOf(text, u"filename=", 1);
  const ContentRange range = LocateContent(text, fileNamePos, u"-B", static_cast<std::int32_t>(text.size()) + 1);
  EXPECT_EQ(range.start, PositionOf(text, u"DATA", 1));
  EXPECT_EQ(TakeContent(text, range), u"DATA");
}

TEST(LocateContent, FallsBackWhenMarksAreMissing) {
  const std::int32_t total = 1000;
  // No blank line after the header: content is taken to start at 4.
  ContentRange range = LocateContent(u"abcdefgh\r\n--B", 1, u"-B", total);
  EXPECT_EQ(range.start, 4);
  // From the delimiter's position, one step back is the body's other hyphen, then LF, then CR, and
  // the fourth is the last unit of content: 12 - 4 is 8.
  EXPECT_EQ(range.end, 8);  // the delimiter is at 12
  EXPECT_EQ(range.length, range.end - 4 + 1);

  // No delimiter after the content: up to totalBytes.
  range = LocateContent(u"h\r\n\r\ncontent", 1, u"-B", total);
  // The blank line starts at 2, so content starts at 6. The length is then 1000 - 6 + 1 = 995, far
  // more than the text holds; cutting it down is left to TakeContent.
  EXPECT_EQ(range.start, 6);
  EXPECT_EQ(range.end, total);
  EXPECT_EQ(range.length, total - 6 + 1);

  // Delimiter at the start itself, too close to leave room before it: end < 1, up to totalBytes.
  range = LocateContent(u"abc-B", 1, u"-B", total);
  EXPECT_EQ(range.start, 4);
  EXPECT_EQ(range.end, total);
}

TEST(LocateContent, EmptyDelimiterIsFoundAtTheStart) {
  // Found at start, so end = start - 4: below 1 for the fallback start of 4, else a negative length.
  ContentRange range = LocateContent(u"abcdef", 1, u"", 50);
  EXPECT_EQ(range.start, 4);
  EXPECT_EQ(range.end, 50);
  EXPECT_EQ(range.length, 47);

  // The blank line starts at 7, so the start is 11 and the end 7. That end is not below 1 and is
  // kept, and 7 - 11 + 1 is -3, which LocateContent hands on without raising.
  range = LocateContent(u"header\r\n\r\ncontent", 1, u"", 50);
  EXPECT_EQ(range.start, 11);
  EXPECT_EQ(range.end, 7);
  EXPECT_EQ(range.length, -3);
  EXPECT_EQ(RaisedNumber([&] { TakeContent(u"header\r\n\r\ncontent", range); }), portable::kInvalidArgument);
}

TEST(LocateContent, LengthThatDoesNotFitRaisesOverflow) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // With no delimiter the end is the total, and the smallest number less 6 plus 1 does not fit in
  // 32 bits. For the largest, 2147483647 - 6 + 1 is 2147483642, so nothing is raised and
  // RaisedNumber gives 0.
  EXPECT_EQ(RaisedNumber([] { LocateContent(u"h\r\n\r\nc", 1, u"-B", kMin); }), portable::kOverflow);
  EXPECT_EQ(RaisedNumber([] { LocateContent(u"h\r\n\r\nc", 1, u"-B", std::numeric_limits<std::int32_t>::max()); }), 0);
}

TEST(TakeContent, BodyCutShortGivesWhatThereIs) {
  // The body ends inside the content: end is totalBytes, one past the text's last unit.
  const std::string body = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\npartial";
  const Located located = LocateIn(body, u"-B");
  EXPECT_EQ(located.range.end, static_cast<std::int32_t>(body.size()));
  // The seven units of "partial" and one more, because the end is the body's size; TakeContent
  // drops the extra one.
  EXPECT_EQ(located.range.length, 8);
  EXPECT_EQ(TakeContent(located.text, located.range), u"partial");
}

TEST(TakeContent, StaysWithinTheText) {
  const std::u16string_view text = u"abcdef";
  // A start past the text gives an empty string rather than an error, and a range that runs over
  // is cut at the text's end. In the last row, adding the start to the length would overflow 32
  // bits.
  const struct {
    ContentRange range;
    std::u16string_view taken;
  } cases[] = {
      {{1, 6, 6}, u"abcdef"}, {{2, 3, 2}, u"bc"}, {{6, 6, 1}, u"f"},     {{3, 2, 0}, u""},
      {{5, 10, 6}, u"ef"},    {{7, 7, 1}, u""},   {{100, 100, 1}, u""},
      {{1, 2147483647, 2147483647}, u"abcdef"},
  };
  for (const auto& c : cases) EXPECT_EQ(TakeContent(text, c.range), c.taken) << c.range.start << "+" << c.range.length;
}

TEST(TakeContent, RefusesNegativeLengthOrStartBeforeTheText) {
  // The first two rows have a negative length, the last two a start below 1. The smallest 32-bit
  // number is written as a subtraction because 2147483648 does not fit an int.
  const ContentRange bad[] = {{1, 0, -1}, {4, 1, -2147483647 - 1}, {0, 1, 2}, {-5, 1, 2}};
  for (const ContentRange& range : bad) {
    EXPECT_EQ(RaisedNumber([&] { TakeContent(u"abcdef", range); }), portable::kInvalidArgument);
  }
}

TEST(FilePart, WholeBodyFromFirstLineToContent) {
  const std::string body = UploadBody("filename=\"C:\\Docs\\Report.PDF\"", "%PDF-1.4\r\n...");
  std::u16string firstLine;
  // The first line is scanned from the raw bytes, before the text is made, and yields the
  // delimiter that LocateContent needs at the end.
  ScanFirstLine(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), testing::Latin1Chars(), firstLine);
  const std::u16string delimiter = DelimiterOf(firstLine);
  EXPECT_EQ(delimiter, u"-AaB03x");

  const std::u16string text = RequestTextOf(body);
  FileHeader header;
  ASSERT_EQ(FindFileHeader(text, header), HeaderOutcome::Found);
  EXPECT_EQ(header.clientName, u"Report.PDF");
  EXPECT_EQ(ExtensionOf(header.clientName), u"PDF");
  EXPECT_TRUE(IsPlainFileName(header.clientName));

  const ContentRange range = LocateContent(text, header.fileNamePos, delimiter, static_cast<std::int32_t>(body.size()));
  EXPECT_EQ(TakeContent(text, range), u"%PDF-1.4\r\n...");
}

}  // namespace
}  // namespace upload
