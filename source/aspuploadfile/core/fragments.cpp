/*
 * Builds the HTML messages that tell a page why an upload was refused or failed. Each public
 * function picks one of the fixed headers, writes its sentence in bold and lets Fragment join
 * header, body and the shared tail. Text passed in by a caller goes through HtmlEscape on its way
 * into the body; Fragment itself escapes nothing, as its body already holds markup.
 */
#include "core/fragments.h"

#include "portable/error.h"

namespace upload {
namespace {

// The headers differ from one fragment to another (doubled COLOR, spacing, line breaks); pages
// have always received them so, and some compare the text, so each is kept as it is.
constexpr std::u16string_view kHeaderSizeLimit =
    u"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" "
    u"COLOR=\"red\" SIZE=3> ";
constexpr std::u16string_view kHeaderRequest =
    u"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
constexpr std::u16string_view kHeaderSize =
    u"<CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
constexpr std::u16string_view kHeaderError =
    u"<BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\"  COLOR=\"red\" SIZE=3>";
constexpr std::u16string_view kHeaderExtension =
    u"<CENTER><BR><CENTER><hr width=75%><FONT FACE=\"Verdana, Arial, Helvetica\" COLOR=\"red\" SIZE=3>";

// Closes the FONT and CENTER that each header leaves open, so a new header must open both.
constexpr std::u16string_view kTail = u"</FONT><hr width=75%></CENTER><BR>";

std::u16string Fragment(std::u16string_view header, std::u16string_view body) {
  std::u16string text(header);
  text += body;
  text += kTail;
  return text;
}

}  // namespace

// Works in one pass over the input, so the & of an entity it has just written isn't escaped again:
// a<b&c gives a&lt;b&amp;c. Text that is already escaped would be escaped twice, so callers pass
// it plain.
std::u16string HtmlEscape(std::u16string_view text) {
  std::u16string escaped;
  escaped.reserve(text.size());
  for (char16_t unit : text) {
    switch (unit) {
      case u'&': escaped += u"&amp;"; break;
      case u'<': escaped += u"&lt;"; break;
      case u'>': escaped += u"&gt;"; break;
      case u'"': escaped += u"&quot;"; break;
      case u'\'': escaped += u"&#39;"; break;
      default: escaped += unit; break;
    }
  }
  return escaped;
}

// The 500K is part of the fixed text; no argument changes it.
std::u16string SizeLimitFragment() {
  return Fragment(kHeaderSizeLimit,
                  u"<B>Message is greater than 500K and cannot be processed.<br>Zip the file first or use "
                  u"another file transmission utility</B>");
}

std::u16string MissingHolderFragment() {
  return Fragment(kHeaderSizeLimit,
                  u"<B>You have requested the file to be returned as a string, but not supplied a variable "
                  u"to hold the file!</B>");
}

std::u16string NoFormInputFragment() {
  return Fragment(kHeaderRequest, u"<B>Form input for file not found</B>");
}

std::u16string NoFileFragment() { return Fragment(kHeaderRequest, u"<B>No file has been requested</B>"); }

// For a&b.txt, 2048 and 1024 the body reads "File length of a&amp;b.txt[2048 bytes] is larger
// than<BR>than maximum allowed [1024 bytes]."; the repeated "than" belongs to the kept text.
std::u16string SizeFragment(std::u16string_view clientName, std::int64_t length, std::int64_t maximum) {
  return Fragment(kHeaderSize, u"<B>File length of " + HtmlEscape(clientName) + u"[" + portable::Decimal(length) +
                                   u" bytes] is larger than<BR>than maximum allowed [" +
                                   portable::Decimal(maximum) + u" bytes].</B>");
}

// Only the description is escaped; the words before it are constant.
std::u16string ErrorFragment(std::u16string_view description) {
  return Fragment(kHeaderError, u"An error has occured in QPUploadFile.dll: <B>" + HtmlEscape(description) + u"</B>");
}

std::u16string ExtensionRefusal(std::u16string_view extension) {
  // Escaped once for both places in the sentence: exe gives "exe file extension exe is not
  // allowed."
  const std::u16string escaped = HtmlEscape(extension);
  return Fragment(kHeaderExtension, u"<B>" + escaped + u" file extension " + escaped + u" is not allowed.</B>");
}

}  // namespace upload
