/*
 * Checks the HTML fragments of the core character for character. Join puts the expected text
 * together from one of the header constants, the middle text spelled out in the test, and the
 * shared tail, so a changed space or attribute in a fragment makes a comparison fail. One table
 * test looks at openings and endings, the tests after it compare whole fragments, and the last two
 * follow text from outside through HtmlEscape on its own and then inside the fragments. The tests
 * share nothing but these constants and Join, so they can run in any order.
 */
#include "core/fragments.h"

#include <gtest/gtest.h>

namespace upload {
namespace {

// Written out in full on purpose: pages receive these byte for byte.
constexpr std::u16string_view kHeaderA =
    u"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" COLOR=\"red\" SIZE=3> ";
// Unlike kHeaderA it has COLOR once and no space at its end, so the two can't be merged.
constexpr std::u16string_view kHeaderB =
    u"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
// Differs from kHeaderB by lacking the first CENTER and BR.
constexpr std::u16string_view kHeaderC =
    u"<CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
constexpr std::u16string_view kHeaderD =
    u"<BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
constexpr std::u16string_view kHeaderExtension =
    u"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\" COLOR=\"red\" SIZE=3>";
constexpr std::u16string_view kTail = u"</FONT><hr width=75%></CENTER><BR>";

// The views are copied to strings because a string view has no plus operator of its own. The third
// piece may be left out when the second already carries the tail.
std::u16string Join(std::u16string_view a, std::u16string_view b, std::u16string_view c = {}) {
  return std::u16string(a) + std::u16string(b) + std::u16string(c);
}

// Each fragment the core makes opens with its own header and closes with the tail, exactly (the
// extension refusal's header has one space fewer than the others).
TEST(Fragments, EachOpensWithItsHeaderAndClosesWithTheTail) {
  const struct {
    const char* what;
    std::u16string fragment;
    std::u16string_view header;
  } cases[] = {
      {"size limit", SizeLimitFragment(), kHeaderA},
      {"missing holder", MissingHolderFragment(), kHeaderA},
      {"no form input", NoFormInputFragment(), kHeaderB},
      {"no file", NoFileFragment(), kHeaderB},
      {"size", SizeFragment(u"a.txt", 11, 10), kHeaderC},
      {"error", ErrorFragment(u"Path not found"), kHeaderD},
      {"extension", ExtensionRefusal(u"exe"), kHeaderExtension},
  };
  // The checks run in this order for a reason. Taking the opening with substr is harmless on a
  // short fragment, as it just returns fewer characters and the comparison fails.
  for (const auto& c : cases) {
    EXPECT_EQ(c.fragment.substr(0, c.header.size()), c.header) << c.what;
    // This has to stop the test: on a fragment shorter than the tail the subtraction below would
    // wrap round to a huge offset and substr would throw.
    ASSERT_GE(c.fragment.size(), c.header.size() + kTail.size()) << c.what;
    EXPECT_EQ(c.fragment.substr(c.fragment.size() - kTail.size()), kTail) << c.what;
  }
}

TEST(Fragments, FixedFragmentsAreExact) {
  const std::u16string sizeLimitText =
      u"<B>Message is greater than 500K and cannot be processed.<br>Zip the file first or use another file "
      u"transmission utility</B></FONT><hr width=75%></CENTER><BR>";
  // Two pieces are enough here, since sizeLimitText already ends with the tail.
  EXPECT_EQ(SizeLimitFragment(), Join(kHeaderA, sizeLimitText));
  EXPECT_EQ(MissingHolderFragment(),
            Join(kHeaderA,
                 u"<B>You have requested the file to be returned as a string, but not supplied a variable to hold "
                 u"the file!</B>",
                 kTail));

  EXPECT_EQ(NoFormInputFragment(), Join(kHeaderB, u"<B>Form input for file not found</B>", kTail));

  EXPECT_EQ(NoFileFragment(), Join(kHeaderB, u"<B>No file has been requested</B>", kTail));
}

TEST(Fragments, SizeFragmentWritesNameAndDecimals) {
  EXPECT_EQ(SizeFragment(u"photo.jpg", 600000, 512000),
            Join(kHeaderC,
                 u"<B>File length of photo.jpg[600000 bytes] is larger than<BR>than maximum allowed [512000 "
                 u"bytes].</B>",
                 kTail));
  // An empty name leaves nothing before the bracket, and a negative length keeps its minus sign.
  EXPECT_EQ(SizeFragment(u"", -1, 0),
            Join(kHeaderC, u"<B>File length of [-1 bytes] is larger than<BR>than maximum allowed [0 bytes].</B>",
                 kTail));
  // The two ends of the signed 32-bit range must come out in full, without wrapping or digit
  // grouping.
  EXPECT_EQ(SizeFragment(u"a", 2147483647, -2147483648LL),
            Join(kHeaderC,
                 u"<B>File length of a[2147483647 bytes] is larger than<BR>than maximum allowed [-2147483648 "
                 u"bytes].</B>",
                 kTail));
}

TEST(Fragments, ErrorAndExtensionFragmentsAreExact) {
  EXPECT_EQ(ErrorFragment(u"Path not found"),
            Join(kHeaderD, u"An error has occured in QPUploadFile.dll: <B>Path not found</B>", kTail));
  EXPECT_EQ(ExtensionRefusal(u"exe"), Join(kHeaderExtension, u"<B>exe file extension exe is not allowed.</B>", kTail));
  // The extension is written twice, so an empty one leaves a space right after the opening tag and
  // two spaces in a row before the word is.
  EXPECT_EQ(ExtensionRefusal(u""), Join(kHeaderExtension, u"<B> file extension  is not allowed.</B>", kTail));
}

// The row with all five characters in a run also guards the order of replacement: if the ampersand
// were replaced after the others, the ampersands of their new entities would be escaped a second
// time.
TEST(HtmlEscape, EscapesTheFiveMarkupCharactersOnly) {
  const struct {
    std::u16string_view text;
    std::u16string_view escaped;
  } cases[] = {
      {u"", u""},
      {u"plain text 123 \u00e9", u"plain text 123 \u00e9"},
      {u"&<>\"'", u"&amp;&lt;&gt;&quot;&#39;"},
      {u"&amp;", u"&amp;amp;"},  // already-escaped text is escaped again: it is text, not markup
      {u"a<b>c", u"a&lt;b&gt;c"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.text), c.escaped);
}

TEST(Fragments, OutsideTextCannotInjectMarkup) {
  const std::u16string_view attack = u"<img src=x onerror=alert(1)>";
  const std::u16string_view escaped = u"&lt;img src=x onerror=alert(1)&gt;";
  EXPECT_EQ(ExtensionRefusal(attack),
            Join(kHeaderExtension,
                 u"<B>" + std::u16string(escaped) + u" file extension " + std::u16string(escaped) +
                     u" is not allowed.</B>",
                 kTail));
  // The name starts with a quote and an angle bracket, so it covers text that would end an
  // attribute as well as text that would open a tag.
  EXPECT_EQ(SizeFragment(u"\"><script>x</script>.jpg", 2, 1),
            Join(kHeaderC,
                 u"<B>File length of &quot;&gt;&lt;script&gt;x&lt;/script&gt;.jpg[2 bytes] is larger than<BR>than "
                 u"maximum allowed [1 bytes].</B>",
                 kTail));
  EXPECT_EQ(ErrorFragment(u"Can't open 'a&b'"),
            Join(kHeaderD, u"An error has occured in QPUploadFile.dll: <B>Can&#39;t open &#39;a&amp;b&#39;</B>",
                 kTail));
}

}  // namespace
}  // namespace upload
