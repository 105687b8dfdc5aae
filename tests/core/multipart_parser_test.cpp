// The streaming multipart parser and the form read with it: bodies as browsers and curl send them,
// fed whole and in pieces of every size, the limits, and malformed bodies.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/file_names.h"
#include "core/form_errors.h"
#include "core/form_names.h"
#include "core/form_reader.h"
#include "core/multipart_parser.h"
#include "portable/error.h"

namespace form {

using upload::SafeFileName;

namespace {

// What a sink saw, as one text: each part's header fields, then its content (pieces joined).
class Transcript final : public PartSink {
 public:
  // A part counts as a file as soon as hasFileName is set, which also happens when only filename*
  // is sent: then the text after file: is empty and the extended name follows, as in
  // [f|file:|*utf-8:a.txt|]. A missing content type leaves nothing after the last bar.
  void BeginPart(const PartHeader& header) override {
    const ExtendedFileName& extended = header.extendedFileName;
    text += "[" + header.name + "|" + (header.hasFileName ? "file:" + header.fileName : "field");
    // The extended name: *charset:bytes when well formed, *?as-sent when not.
    if (extended.present) text += "|*" + (extended.wellFormed ? extended.charset + ":" + extended.bytes : "?" + extended.asSent);
    text += "|" + header.contentType + "]";
  }
  void PartData(std::string_view bytes) override {
    // The parser must not hand over empty pieces. A part without content goes straight from
    // BeginPart to EndPart and reads as ][end].
    EXPECT_FALSE(bytes.empty());
    text.append(bytes);
  }
  // The mark makes a missing or doubled EndPart visible in the comparison.
  void EndPart() override { text += "[end]"; }
  std::string text;
};

// The result of one run of the parser: fed tells whether each Feed was accepted, finished whether
// Finish was then accepted too.
struct Outcome {
  std::string transcript;
  bool fed = false;
  bool finished = false;
  MultipartError error = MultipartError::None;
};

// Feeds the body in pieces of `piece` bytes (0: whole).
Outcome Parse(const std::string& body, std::size_t piece, const std::string& boundary, MultipartLimits limits = {}) {
  MultipartParser parser(boundary, limits);
  Transcript sink;
  Outcome outcome;
  // Starts as true so that an empty body, for which the loop below never runs, still gets to
  // Finish.
  outcome.fed = true;
  // The step is at least 1, and with piece 0 the whole body goes into one call.
  std::size_t step = piece ? piece : std::max<std::size_t>(body.size(), 1);
  // Stops at the first refused piece. substr shortens the last one: 10 bytes in pieces of 4 go in
  // as 4, 4 and 2.
  for (std::size_t at = 0; at < body.size() && outcome.fed; at += step)
    outcome.fed = parser.Feed(std::string_view(body).substr(at, step), sink);
  // Finish is called only after each piece was accepted, so an error raised by Feed is still the
  // one that Error gives below.
  outcome.finished = outcome.fed && parser.Finish();
  outcome.error = parser.Error();
  outcome.transcript = sink.text;
  return outcome;
}

// The boundary itself starts with four hyphens, so its delimiter lines in the body start with six.
const std::string kChromeBoundary = "----WebKitFormBoundaryq4CbUyXkQ3LPLc9T";

// Builds one whole part. The line end after the content belongs to the delimiter that must follow,
// not to the content, so a Part has to be followed by another Part or by Closing. Text in
// extraHeaders must bring its own line end, since the blank line that ends the headers is added
// right after it.
std::string Part(const std::string& boundary, const std::string& disposition, const std::string& content,
                 const std::string& extraHeaders = "") {
  return "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" + extraHeaders + "\r\n" +
         content + "\r\n";
}

std::string Closing(const std::string& boundary) { return "--" + boundary + "--\r\n"; }

// Four parts: a text field with an accent and a line break, a binary file, a named file without
// content, and a file input left empty. The binary file holds a line end, two hyphens and the
// first 10 characters of the boundary, so the parser starts to match a delimiter and must then
// give those bytes back as content.
std::string ChromiumBody() {
  const std::string& b = kChromeBoundary;
  return Part(b, "name=\"title\"", "Caf\xc3\xa9 menu\r\nsecond line") +
         Part(b, "name=\"files\"; filename=\"a.jpg\"", "\xff\xd8\r\n--" + b.substr(0, 10) + "\r\r\n\xff\xd9",
              "Content-Type: image/jpeg\r\n") +
         Part(b, "name=\"files\"; filename=\"\xe6\x97\xa5\xe6\x9c\xac.txt\"", "", "Content-Type: text/plain\r\n") +
         Part(b, "name=\"empty\"; filename=\"\"", "", "Content-Type: application/octet-stream\r\n") +
         Closing(b);
}

// The input left empty still appears here as a file with an empty name. The parser reports it as
// sent; it is FormReader that drops it.
const char kChromiumTranscript[] =
    "[title|field|]Caf\xc3\xa9 menu\r\nsecond line[end]"
    "[files|file:a.jpg|image/jpeg]\xff\xd8\r\n------WebKit\r\r\n\xff\xd9[end]"
    "[files|file:\xe6\x97\xa5\xe6\x9c\xac.txt|text/plain][end]"
    "[empty|file:|application/octet-stream][end]";

TEST(MultipartParser, GivesTheSamePartsWhateverTheChunkSize) {
  const std::string body = ChromiumBody();
  // Size 0 feeds the body whole, and sizes 1 up to the full length follow, so a cut falls at each
  // offset of the body at least once: a cut at offset k comes with pieces of k.
  for (std::size_t piece = 0; piece <= body.size(); ++piece) {
    Outcome outcome = Parse(body, piece, kChromeBoundary);
    // Ends the test at the first bad size, as one mistake would otherwise be reported for hundreds
    // of sizes.
    ASSERT_TRUE(outcome.finished) << "pieces of " << piece;
    ASSERT_EQ(kChromiumTranscript, outcome.transcript) << "pieces of " << piece;
  }
}

// The parser has to hold back bytes that may begin a delimiter, and release them unchanged once
// they turn out to be content. With CR CR before the real delimiter, the match must start again at
// the latest CR. Boundary text right at the start of the content is content too: the line end
// before it closes the headers and does not count as part of a delimiter.
TEST(MultipartParser, ContentThatLooksLikeTheDelimiter) {
  const std::string b = "XyZ";
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"only CR LF", std::string(300, '\r') + std::string(300, '\n') + "\r\n\r\n\r\n"},
      {"the delimiter but its last byte, repeated", "\r\n--XyA\r\n--Xy\r\n--X\r\n--\r\n-\r\n"},
      {"a delimiter without its line end before it", "--XyZ and more"},
      {"a lone CR at the end", "abc\r"},
      {"CR CR LF before the delimiter", "abc\r\r"},
      {"a delimiter after LF alone", "abc\n--XyZ\r\nmore"},
  };
  for (const Case& c : cases) {
    const std::string body = Part(b, "name=\"f\"; filename=\"x.bin\"", c.content) + Closing(b);
    // A delimiter here is 7 bytes long: CR, LF, two hyphens and XyZ. The smaller sizes cut it in
    // different places, and 7 can take it in one piece or two.
    for (std::size_t piece : {0, 1, 2, 3, 5, 7}) {
      Outcome outcome = Parse(body, piece, b);
      EXPECT_TRUE(outcome.finished) << c.what << ", pieces of " << piece;
      EXPECT_EQ("[f|file:x.bin|]" + c.content + "[end]", outcome.transcript) << c.what << ", pieces of " << piece;
    }
  }
}

// A quote closes a quoted value when a semicolon or the end of the line follows, even after a
// backslash: report\" at the end of the line gives report\. Any other quote is kept, as in q"uote.
// A backslash is dropped only where it escapes a quote or another backslash inside the value, so a
// Windows path such as C:\dir\a.txt comes through whole. Percent signs are decoded in filename*
// but not in name, where a%22b stays as it is.
TEST(MultipartParser, WhatBrowsersAndToolsSend) {
  // Numbered pieces of filename* are joined by number, not by the order in which they come, and
  // the charset comes from the first. With caf%E9 as piece 0 and %20x.txt as piece 1, the bytes
  // are caf, E9, a space and x.txt. Without piece 1, pieces 0 and 2 give ac, marked as badly
  // formed. A bad extended name does not make the body malformed: parsing goes on and the name is
  // kept as sent.
  struct Case {
    const char* what;
    std::string body;
    std::string transcript;
  } cases[] = {
      {"a preamble and an epilogue", "ignored\r\n" + Part("b", "name=\"a\"", "1") + "--b--\r\nafter all\r\n", "[a|field|]1[end]"},
      {"padding after a delimiter", "--b  \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b-- \r\n", "[a|field|]1[end]"},
      {"header names and the disposition in any case",
       "--b\r\nCONTENT-disposition: Form-Data; NAME=\"a\"\r\ncontent-TYPE: text/plain\r\n\r\n1\r\n--b--", "[a|field|text/plain]1[end]"},
      {"curl's escaped quotes and backslashes",
       Part("b", "name=\"q\\\"x\"; filename=\"a\\\\b\\\"c.txt\"", "z") + Closing("b"), "[q\"x|file:a\\b\"c.txt|]z[end]"},
      {"old browsers' unescaped Windows paths",
       Part("b", "name=\"up\"; filename=\"C:\\dir\\a.txt\"", "z") + Closing("b"), "[up|file:C:\\dir\\a.txt|]z[end]"},
      {"Chromium's percent-escaped quote", Part("b", "name=\"a%22b\"", "z") + Closing("b"), "[a%22b|field|]z[end]"},
      // Browsers send a backslash as it is: one before a closing quote ends the name all the same.
      {"a file name that ends in a backslash",
       Part("b", "name=\"f\"; filename=\"report\\\"", "z") + Closing("b"), "[f|file:report\\|]z[end]"},
      {"a field name whose last byte is 0x5C (a 932 character)", Part("b", "name=\"\x95\x5c\"", "z") + Closing("b"),
       "[\x95\\|field|]z[end]"},
      {"a field name that ends in a backslash, then a file name",
       Part("b", "name=\"a\\\"; filename=\"b.txt\"", "z") + Closing("b"), "[a\\|file:b.txt|]z[end]"},
      {"unquoted values", Part("b", "name=plain; filename=x.txt", "z") + Closing("b"), "[plain|file:x.txt|]z[end]"},
      {"filename* beside filename",
       Part("b", "name=\"f\"; filename=\"fallback.txt\"; filename*=UTF-8''%E6%97%A5%20x.txt", "z") + Closing("b"),
       "[f|file:fallback.txt|*UTF-8:\xe6\x97\xa5 x.txt|]z[end]"},
      {"filename* of another charset, before filename",
       Part("b", "name=\"f\"; filename*=iso-8859-1''%E9.txt; filename=\"e.txt\"", "z") + Closing("b"),
       "[f|file:e.txt|*iso-8859-1:\xe9.txt|]z[end]"},
      {"filename* alone, with a language", Part("b", "name=f; filename*=utf-8'en'a%2Fb.txt", "z") + Closing("b"),
       "[f|file:|*utf-8:a/b.txt|]z[end]"},
      {"encoded continuations", Part("b", "name=f; filename*0*=iso-8859-1''caf%E9; filename*1*=%20x.txt", "z") + Closing("b"),
       "[f|file:|*iso-8859-1:caf\xe9 x.txt|]z[end]"},
      {"continuations in any order and letter case, quoted, not encoded",
       Part("b", "name=f; FileName*1=\".txt\"; filename*0=\"part\"", "z") + Closing("b"), "[f|file:|*:part.txt|]z[end]"},
      {"an encoded first piece and a plain one",
       Part("b", "name=f; filename*0*=UTF-8''%E6%97%A5; filename*1=\" 1.txt\"", "z") + Closing("b"),
       "[f|file:|*UTF-8:\xe6\x97\xa5 1.txt|]z[end]"},
      {"filename* is preferred to continuations",
       Part("b", "name=f; filename*0=\"b.txt\"; filename*=utf-8''a.txt", "z") + Closing("b"), "[f|file:|*utf-8:a.txt|]z[end]"},
      {"a piece missing", Part("b", "name=f; filename*0=\"a\"; filename*2=\"c\"", "z") + Closing("b"), "[f|file:|*?ac|]z[end]"},
      {"a piece given twice: the first counts", Part("b", "name=f; filename*0=a; filename*0=b", "z") + Closing("b"),
       "[f|file:|*:a|]z[end]"},
      {"an encoded piece after a plain first", Part("b", "name=f; filename*0=a; filename*1*=%41", "z") + Closing("b"),
       "[f|file:|*?a%41|]z[end]"},
      {"no charset", Part("b", "name=f; filename*=abc.txt", "z") + Closing("b"), "[f|file:|*?abc.txt|]z[end]"},
      {"a broken escape", Part("b", "name=f; filename*=UTF-8''%E6%9", "z") + Closing("b"), "[f|file:|*?UTF-8''%E6%9|]z[end]"},
      {"piece numbers with a leading zero are no file name", Part("b", "name=f; filename*01=x", "z") + Closing("b"),
       "[f|field|]z[end]"},
      // .NET's WebClient.UploadFile writes the name between quotes as it is.
      {"a quote inside a quoted file name",
       Part("b", "name=\"file\"; filename=\"q\"uote;semi\\back.txt\"", "z", "Content-Type: text/plain\r\n") + Closing("b"),
       "[file|file:q\"uote;semi\\back.txt|text/plain]z[end]"},
      {"a quote inside a quoted file name, filename* after it",
       Part("b", "name=\"file\"; filename=\"a\"b.txt\"; filename*=utf-8''a%22b.txt", "z") + Closing("b"),
       "[file|file:a\"b.txt|*utf-8:a\"b.txt|]z[end]"},
      {"a folded header line",
       "--b\r\nContent-Disposition: form-data;\r\n name=\"folded\"\r\n\r\nv\r\n--b--\r\n", "[folded|field|]v[end]"},
      {"a closing delimiter without a line end", Part("b", "name=\"a\"", "1") + "--b--", "[a|field|]1[end]"},
      {"an empty value and an empty field name", Part("b", "name=\"\"", "") + Closing("b"), "[|field|][end]"},
  };
  for (const Case& c : cases) {
    // Single bytes cut between each pair of neighbours, such as a backslash and its quote or the
    // CR and LF of a folded line.
    for (std::size_t piece : {0, 1, 4}) {
      Outcome outcome = Parse(c.body, piece, "b");
      EXPECT_TRUE(outcome.finished) << c.what << ", pieces of " << piece;
      EXPECT_EQ(c.transcript, outcome.transcript) << c.what << ", pieces of " << piece;
    }
  }
}

// Each body must fail with its own error and not just fail, and with the same error in pieces of
// any size tried. Limits are left at their defaults, so the bodies made here are sized to pass
// them.
TEST(MultipartParser, MalformedBodiesAndLimits) {
  // The padding alone is 16400 bytes, more than the 16384 allowed for a header block.
  const std::string longHeader = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\nX-Pad: " + std::string(16400, 'p') + "\r\n\r\n1\r\n--b--";
  std::string manyParts;
  // One part more than the 1000 allowed.
  for (int part = 0; part < 1001; ++part) manyParts += Part("b", "name=\"p\"", "v");
  manyParts += Closing("b");
  struct Case {
    const char* what;
    std::string body;
    MultipartError error;
  } cases[] = {
      {"empty body", "", MultipartError::NoClosingDelimiter},
      {"no delimiter at all", "just text", MultipartError::NoClosingDelimiter},
      {"another boundary", Part("other", "name=\"a\"", "1") + Closing("other"), MultipartError::NoClosingDelimiter},
      {"no closing delimiter", Part("b", "name=\"a\"", "1"), MultipartError::NoClosingDelimiter},
      {"cut inside the content", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhalf", MultipartError::NoClosingDelimiter},
      {"cut inside the headers", "--b\r\nContent-Disposition: form-da", MultipartError::NoClosingDelimiter},
      {"a header too long", longHeader, MultipartError::HeaderTooLong},
      {"too many parts", manyParts, MultipartError::TooManyParts},
      {"a header line without a colon", "--b\r\nContent-Disposition form-data\r\n\r\n1\r\n--b--", MultipartError::BadPartHeader},
      {"no disposition", "--b\r\nContent-Type: text/plain\r\n\r\n1\r\n--b--", MultipartError::BadPartHeader},
      {"no headers", "--b\r\n\r\n1\r\n--b--", MultipartError::BadPartHeader},
      {"another disposition", "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--b--", MultipartError::BadPartHeader},
      {"an unclosed quote", "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n--b--", MultipartError::BadPartHeader},
      {"text after the delimiter", "--bc\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--", MultipartError::BadDelimiterLine},
      {"lines that end in LF alone", "--b\nContent-Disposition: form-data; name=\"a\"\n\n1\n--b--\n", MultipartError::BadDelimiterLine},
      {"a CR without LF after the delimiter", "--b\rContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--", MultipartError::BadDelimiterLine},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {0, 1, 3}) {
      Outcome outcome = Parse(c.body, piece, "b");
      // Which call refuses the body is left open: a bad header can be refused in Feed, while a
      // missing closing delimiter is certain only at Finish.
      EXPECT_FALSE(outcome.finished) << c.what;
      EXPECT_EQ(c.error, outcome.error) << c.what << ", pieces of " << piece;
    }
  }
  // At the limits themselves: a header block of exactly 16 KB, exactly 1000 parts.
  std::string header = "Content-Disposition: form-data; name=\"a\"\r\nX-Pad: ";
  // The text so far is 49 bytes and the line end takes 2, so 16384 - 49 - 2 = 16333 bytes of
  // padding fill the block to the limit exactly.
  header += std::string(16 * 1024 - header.size() - 2, 'p') + "\r\n";
  ASSERT_EQ(16u * 1024, header.size());
  // The blank line that ends the headers is added here, outside the 16384 bytes counted above.
  EXPECT_TRUE(Parse("--b\r\n" + header + "\r\n1\r\n--b--", 7, "b").finished);
  std::string thousand;
  for (int part = 0; part < 1000; ++part) thousand += Part("b", "name=\"p\"", "v");
  // The closing delimiter must not be counted as one more part.
  EXPECT_TRUE(Parse(thousand + Closing("b"), 0, "b").finished);
}

// An empty result stands for no usable boundary, whatever the cause: another media type, no
// boundary parameter, an empty one, or a control character in it. The type and the parameter name
// are matched in any letter case, and other parameters may stand on either side.
TEST(MultipartParser, BoundaryOfTheContentType) {
  struct Case {
    const char* contentType;
    const char* boundary;
  } cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundaryq4CbUyXk", "----WebKitFormBoundaryq4CbUyXk"},
      {"multipart/form-data; boundary=------------------------d74496d66958873e", "------------------------d74496d66958873e"},
      {"Multipart/Form-Data;BOUNDARY=\"quoted; with space\"", "quoted; with space"},
      {"multipart/form-data; charset=utf-8; boundary=x", "x"},
      {"multipart/form-data; boundary=x; charset=utf-8", "x"},
      {"multipart/form-data", ""},
      {"multipart/form-data; boundary=", ""},
      {"multipart/mixed; boundary=x", ""},
      {"application/x-www-form-urlencoded", ""},
      {"", ""},
      {"multipart/form-data; boundary=\"a\rb\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.boundary, BoundaryOf(c.contentType)) << c.contentType;
  // 200 characters is the longest boundary accepted. A longer one is refused as a whole and not
  // cut to fit.
  EXPECT_EQ("", BoundaryOf("multipart/form-data; boundary=" + std::string(201, 'x')));
  EXPECT_EQ(std::string(200, 'x'), BoundaryOf("multipart/form-data; boundary=" + std::string(200, 'x')));
}

// A store in memory, which tells what was left open or removed.
class MemoryStore final : public ContentStore {
 public:
  // The handle given out is an index into both vectors, which grow together and never shrink, so a
  // handle stays valid for the life of the store.
  std::size_t Open() override {
    contents.emplace_back();
    state.push_back("open");
    return contents.size() - 1;
  }
  void Write(std::size_t content, std::string_view bytes) override {
    // Writing after Close or Discard fails the test.
    EXPECT_EQ("open", state[content]);
    contents[content].append(bytes);
  }
  void Close(std::size_t content) override { state[content] = "closed"; }
  // Only the state changes. The bytes stay in contents, so a test can still read what was written.
  void Discard(std::size_t content) override { state[content] = "discarded"; }
  // The states are in the order of the Open calls, which lets a test compare the whole history at
  // once.
  std::vector<std::string> contents, state;
};

// Follows the Chromium body through the reader: a field ends up in Fields with its whole value,
// while the content of a file goes to the store and Files keeps only its header, size and handle.
TEST(FormReader, FieldsWholeFilesToTheStoreAndAnEmptyInputIsNoFile) {
  MemoryStore store;
  FormReader reader(kChromeBoundary, FormLimits{}, store);
  const std::string body = ChromiumBody();
  // Pieces of 5 bytes cut through delimiters, headers and content alike, so values have to be
  // gathered over several calls.
  for (std::size_t at = 0; at < body.size(); at += 5) reader.Feed(std::string_view(body).substr(at, 5));
  reader.Finish();
  ASSERT_EQ(1u, reader.Fields().size());
  EXPECT_EQ("title", reader.Fields()[0].name);
  EXPECT_EQ("Caf\xc3\xa9 menu\r\nsecond line", reader.Fields()[0].value);
  ASSERT_EQ(2u, reader.Files().size());
  EXPECT_EQ("a.jpg", reader.Files()[0].header.fileName);
  // 2 bytes, a line end of 2, 2 hyphens, 10 characters of the boundary, 3 bytes of CR CR LF and 2
  // more bytes make 21.
  EXPECT_EQ(21u, reader.Files()[0].size);
  EXPECT_EQ("image/jpeg", reader.Files()[0].header.contentType);
  EXPECT_EQ(0u, reader.Files()[1].size);  // a named file may be empty
  // Three contents were opened but only two files are listed. The input left empty gets a content
  // like the others, which is discarded when the part ends with neither a name nor a byte.
  EXPECT_EQ((std::vector<std::string>{"closed", "closed", "discarded"}), store.state);
  // The store is indexed by the handle kept in the file entry and not by the place in Files, as
  // the two can differ once a content has been discarded.
  EXPECT_EQ("\xff\xd8\r\n------WebKit\r\r\n\xff\xd9", store.contents[reader.Files()[0].content]);
}

// A name that only filename* gives, even one that cannot be decoded, is a file whatever its size;
// only a part that names nothing and holds nothing is an input left empty.
TEST(FormReader, APartNamedOnlyByFilenameStarIsAFileEvenWhenEmpty) {
  MemoryStore store;
  FormReader reader("b", FormLimits{}, store);
  // The three parts have no content. The first has a name in an unknown charset, the second a name
  // whose only piece is empty, and the third an empty first piece followed by x, which together do
  // name a file.
  reader.Feed(Part("b", "name=a; filename*=x-none''%E9", "") + Part("b", "name=b; filename*0=\"\"", "") +
              Part("b", "name=c; filename*0*=utf-8''; filename*1=x", "") + Closing("b"));
  reader.Finish();
  ASSERT_EQ(2u, reader.Files().size());
  EXPECT_EQ("a", reader.Files()[0].header.name);
  // The second part is missing from the list, so the third one comes at index 1.
  EXPECT_EQ("c", reader.Files()[1].header.name);
  EXPECT_EQ((std::vector<std::string>{"closed", "discarded", "closed"}), store.state);
}

// Runs a body through a new reader and returns the number of the error raised, or 0 when there was
// none. The reader is made inside the try block, so an error from its constructor would be caught
// as well. Exceptions of another type pass through and fail the test.
std::int32_t ErrorNumberOf(const std::string& body, const FormLimits& limits, MemoryStore& store) {
  try {
    FormReader reader("b", limits, store);
    reader.Feed(body);
    reader.Finish();
  } catch (const portable::Error& error) {
    EXPECT_FALSE(error.description.empty());
    return error.number;
  }
  return 0;
}

TEST(FormReader, LimitsAndMalformedBodiesRaiseTheirErrors) {
  FormLimits small;
  // The two limits differ, and each has its own error number, so a part with 5 bytes of content is
  // over both and the number shows whether it was treated as a field or as a file.
  small.maxFieldSize = 4;
  small.maxFileSize = 3;
  struct Case {
    const char* what;
    std::string body;
    std::int32_t number;
  } cases[] = {
      {"a field at the limit", Part("b", "name=\"a\"", "1234") + Closing("b"), 0},
      {"a field over the limit", Part("b", "name=\"a\"", "12345") + Closing("b"), kFieldTooLarge},
      {"a file at the limit", Part("b", "name=\"f\"; filename=\"x\"", "123") + Closing("b"), 0},
      {"a file over the limit", Part("b", "name=\"f\"; filename=\"x\"", "1234") + Closing("b"), kFileTooLarge},
      {"a file named only by continuations is no field",
       Part("b", "name=f; filename*0*=iso-8859-1''caf%E9; filename*1*=.txt", "12345") + Closing("b"), kFileTooLarge},
      {"a file named in an unknown charset is no field", Part("b", "name=f; filename*=x-none''%E9", "123") + Closing("b"), 0},
      {"no closing delimiter", Part("b", "name=\"a\"", "1"), kMalformedBody},
      {"a bad header", "--b\r\nX: y\r\n\r\n1\r\n--b--", kMalformedBody},
      {"a header too long", "--b\r\nX: " + std::string(17000, 'y') + "\r\n\r\n1\r\n--b--", kPartHeaderTooLong},
  };
  // A value exactly at its limit passes and one byte more is refused: 4 and 5 bytes for a field, 3
  // and 4 for a file. A header that is too long has a number of its own, while a missing closing
  // delimiter and a bad header share kMalformedBody.
  for (const Case& c : cases) {
    // Each case gets its own store, so contents left by a failed body can't reach the next one.
    MemoryStore store;
    EXPECT_EQ(c.number, ErrorNumberOf(c.body, small, store)) << c.what;
  }
}

// A decoder that knows one charset, Latin-1 (each byte its character), and a page whose code page
// is shown by marking each byte.
TEST(FormNames, TheClientNameFromFilenameOrItsExtendedForm) {
  const CharsetDecoder latin1 = [](std::string_view charset, std::string_view bytes, std::u16string& text) {
    // Returning false is how a decoder says that it does not know the charset, which sends
    // ClientNameOf to its fallbacks.
    if (charset != "iso-8859-1") return false;
    text.clear();
    // Without the cast, byte E9 would become FFE9 instead of 00E9 where char is signed.
    for (char byte : bytes) text.push_back(static_cast<unsigned char>(byte));
    return true;
  };
  // The prefix shows in the result that the name went through the code page of the page and not
  // through the charset decoder.
  const PageDecoder page = [](std::string_view bytes) { return u"page:" + std::u16string(bytes.begin(), bytes.end()); };
  // The order of choice: an extended name that can be decoded wins, then a filename that is not
  // empty, then the extended name as sent, with decoded set to false. Pieces without a charset are
  // well formed and go through the page decoder, so plain and .txt give page:plain.txt with
  // decoded true.
  struct Case {
    const char* disposition;
    std::u16string text;
    bool decoded;
  } cases[] = {
      {"name=f; filename=\"a.txt\"", u"page:a.txt", true},
      {"name=f; filename=\"\"", u"page:", true},
      {"name=f; filename*=iso-8859-1''caf%E9.txt", u"caf\u00e9.txt", true},
      {"name=f; filename=\"fallback.txt\"; filename*=iso-8859-1''caf%E9.txt", u"caf\u00e9.txt", true},
      {"name=f; filename*0*=iso-8859-1''caf%E9; filename*1=\".txt\"", u"caf\u00e9.txt", true},
      {"name=f; filename*0=\"plain\"; filename*1=\".txt\"", u"page:plain.txt", true},
      // Unknown or broken: filename when there is one, else the name as it came, which is no file name.
      {"name=f; filename=\"fallback.txt\"; filename*=x-none''caf%E9.txt", u"page:fallback.txt", true},
      {"name=f; filename*=x-none''caf%E9.txt", u"page:x-none''caf%E9.txt", false},
      {"name=f; filename=\"\"; filename*=x-none''caf%E9.txt", u"page:x-none''caf%E9.txt", false},
      {"name=f; filename*0*=x-none''caf%E9; filename*1*=.txt", u"page:x-none''caf%E9.txt", false},
      {"name=f; filename*0=\"a\"; filename*2=\"c\"", u"page:ac", false},
      {"name=f; filename*=iso-8859-1''%E", u"page:iso-8859-1''%E", false},
  };
  for (const Case& c : cases) {
    PartHeader header;
    // The header line is parsed directly, without a body around it and without a line end.
    ASSERT_TRUE(ParsePartHeader(std::string("Content-Disposition: form-data; ") + c.disposition, header)) << c.disposition;
    ClientName name = ClientNameOf(header, latin1, page);
    EXPECT_EQ(c.text, name.text) << c.disposition;
    EXPECT_EQ(c.decoded, name.decoded) << c.disposition;
  }
}

TEST(FormNames, SafeNamesExtensionsAndNumberedNames) {
  EXPECT_EQ(u"photo.jpg", SafeFileName(u"C:\\Users\\me\\photo.jpg"));
  EXPECT_EQ(u"photo.jpg", SafeFileName(u"/home/me/photo.jpg"));
  // An empty result means refused. The rows cover a path without a last part, a dot at the end, a
  // colon, a device name with an extension, a semicolon, the parent directory and a control
  // character.
  for (std::u16string_view refused : {u"", u"dir\\", u"shell.asp.", u"a:b.txt", u"CON.txt", u"x;.jpg", u"..", u"a\u0001b"})
    EXPECT_EQ(u"", SafeFileName(refused));
  // An empty list admits any extension. Once the list has an entry, a name without an extension is
  // refused too.
  EXPECT_TRUE(ExtensionAdmitted({}, u"exe"));
  // Neither letter case nor a dot in front of a list entry matters.
  EXPECT_TRUE(ExtensionAdmitted({u"jpg", u".PNG"}, u"png"));
  EXPECT_TRUE(ExtensionAdmitted({u"jpg"}, u"JPG"));
  EXPECT_FALSE(ExtensionAdmitted({u"jpg"}, u"jpeg"));
  EXPECT_FALSE(ExtensionAdmitted({u"jpg"}, u""));
  // Number 1 stands for the name itself, so the first copy to get a number is number 2.
  EXPECT_EQ(u"a.txt", NumberedName(u"a.txt", 1));
  EXPECT_EQ(u"a (2).txt", NumberedName(u"a.txt", 2));
  // The number goes before the last dot only, and a dot at the very start does not begin an
  // extension, so .profile gets its number at the end.
  EXPECT_EQ(u"a.tar (12).gz", NumberedName(u"a.tar.gz", 12));
  EXPECT_EQ(u"README (3)", NumberedName(u"README", 3));
  EXPECT_EQ(u".profile (2)", NumberedName(u".profile", 2));
}

TEST(FormNames, TheNumbersOfNumberedNamesAsAListingShowsThem) {
  // The pattern puts a star where NumberedName puts the number, so a listing can also return names
  // that merely look alike. NumberOfNumberedName then has to sort those out.
  EXPECT_EQ(u"a (*).txt", NumberedNamePattern(u"a.txt"));
  EXPECT_EQ(u"a.tar (*).gz", NumberedNamePattern(u"a.tar.gz"));
  EXPECT_EQ(u".profile (*)", NumberedNamePattern(u".profile"));
  // The result is 0 for a listed name that NumberedName would not produce. So (1) is refused, as
  // number 1 is the plain name, and so is (02), as numbers are written without leading zeros.
  // Letter case is ignored, because Windows file names differing only in case are the same. A run
  // of ten digits is refused as well.
  struct Case {
    std::u16string_view name, listed;
    unsigned number;
  } cases[] = {
      {u"a.txt", u"a (2).txt", 2},         {u"a.txt", u"A (17).TXT", 17},      {u"a.txt", u"a (9999).txt", 9999},
      {u"README", u"readme (3)", 3},       {u".profile", u".profile (4)", 4},  {u"a.tar.gz", u"a.tar (5).gz", 5},
      {u"a.txt", u"a.txt", 0},             {u"a.txt", u"a (1).txt", 0},        {u"a.txt", u"a (0).txt", 0},
      {u"a.txt", u"a (02).txt", 0},        {u"a.txt", u"a (x).txt", 0},        {u"a.txt", u"a ().txt", 0},
      {u"a.txt", u"a(2).txt", 0},          {u"a.txt", u"a (2) .txt", 0},       {u"a.txt", u"ab (2).txt", 0},
      {u"a.txt", u"a (2).txt.bak", 0},     {u"a.txt", u"a (1234567890).txt", 0}, {u"a.txt", u"a (", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.number, NumberOfNumberedName(c.name, c.listed)) << std::string(c.listed.begin(), c.listed.end());
}

// The short 8.3 alias that Windows may give a long file name drops spaces and keeps three
// characters of the extension, so a file ending in .aspx can also be opened under a name ending in
// .ASP. The extension asp itself gives nothing, as it is not shortened, but a sp does, because
// losing its space turns it into ASP. ashx would become ASH, which is not one of the extensions
// looked for.
TEST(FormNames, ExtensionsWhoseShortAliasIISRuns) {
  struct Case {
    std::u16string_view extension, alias;
  } cases[] = {
      {u"asp1", u"ASP"}, {u"aspx", u"ASP"}, {u"ASPX", u"ASP"}, {u"asax", u"ASA"}, {u"cer1", u"CER"}, {u"cdxy", u"CDX"},
      {u"a sp", u"ASP"}, {u" asp1", u"ASP"}, {u"asp", u""},    {u"asa", u""},     {u"as", u""},      {u"", u""},
      {u"apsx", u""},    {u"jpeg", u""},     {u"a s", u""},    {u"ashx", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.alias, ScriptAliasExtension(c.extension)) << std::string(c.extension.begin(), c.extension.end());
}

TEST(FormNames, TemporaryFilesOfAPrefix) {
  // The prefix, exactly eight hex digits and .tmp, in any letter case.
  for (std::u16string_view name : {u"qpf00000000.tmp", u"qpfABCDEF09.TMP", u"QPF12345678.tmp"})
    EXPECT_TRUE(IsTemporaryFileName(name, u"qpf")) << std::string(name.begin(), name.end());
  // One row for each way to miss the pattern. xqpf1234567.tmp is as long as a valid name, 15
  // characters, so a check of the length alone would let it through.
  for (std::u16string_view name : {u"qpf1234567.tmp", u"qpf123456789.tmp", u"qpfzzzzzzzz.tmp", u"qpu12345678.tmp",
                                   u"qpf12345678.txt", u"xqpf1234567.tmp", u"qpf12345678.tmp.x", u""})
    EXPECT_FALSE(IsTemporaryFileName(name, u"qpf")) << std::string(name.begin(), name.end());
}

}  // namespace
}  // namespace form
