/*
 * Checks HTTP head handling on strings held in memory: finding where a head ends, parsing it,
 * deciding on its body and connection, then writing the response head and the log line. The tables
 * of body and connection cases send raw text through ParseHead and pass the request it returns to
 * the function under test, so a parser that turns stricter fails those tests too. ParseHead
 * returns an optional, which is asserted before a table row dereferences it. The tests share no
 * state and can run in any order. Expected output is mostly compared byte for byte, so a change in
 * header order, spacing or escaping shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "http_head.h"

namespace asphost {
namespace {

// Each field passed in must bring its own CRLF, because only the closing blank line is added here.
// With no fields the result is the smallest head, 18 bytes.
std::string Head(std::string_view fields) { return "GET / HTTP/1.1\r\n" + std::string(fields) + "\r\n"; }

TEST(FindHeadEnd, FindsTheBlankLineWithinTheLimitOnly) {
  // One filler line is kLargestHead - 28 bytes long, so with the request line and the blank line
  // it would still fit, 10 bytes under the limit. Two of them pass it, which tests a head made too
  // large by its fields together.
  const std::string filler = "X-Filler: " + std::string(kLargestHead, 'a').substr(0, kLargestHead - 40) + "\r\n";
  const struct {
    std::string received;
    HeadEnd::Kind kind;
    // Compared only for Complete; the 0 in the other rows is a placeholder.
    std::size_t size;
  } cases[] = {
      {"", HeadEnd::Incomplete, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadEnd::Incomplete, 0},
      {"GET / HTTP/1.1\r\n\r\n", HeadEnd::Complete, 18},
      {"GET / HTTP/1.1\r\n\r\nbody and the next request", HeadEnd::Complete, 18},
      {std::string(kLargestHead - 4, 'a') + "\r\n\r\n", HeadEnd::Complete, kLargestHead},
      {std::string(kLargestHead - 3, 'a') + "\r\n\r\n", HeadEnd::TooLarge, 0},  // whole in one piece, still too large
      {std::string(kLargestHead, 'a'), HeadEnd::TooLarge, 0},
      {"GET / HTTP/1.1\r\n" + filler + filler + "\r\n", HeadEnd::TooLarge, 0},
  };
  for (const auto& c : cases) {
    HeadEnd end = FindHeadEnd(c.received);
    EXPECT_EQ(end.kind, c.kind) << c.received.size() << " bytes";
    if (c.kind == HeadEnd::Complete) EXPECT_EQ(end.size, c.size);
  }
}

// The terminator is four bytes, so in this test it always arrives across several calls. A resumed
// search has to look back before the bytes already searched, or it would miss an end whose first
// bytes came earlier.
TEST(FindHeadEnd, ResumedAfterEachByteFindsTheSameEnd) {
  const std::string heads[] = {"GET / HTTP/1.1\r\nHost: x\r\n\r\nnext", "GET / HTTP/1.1\r\n\r\n",
                               std::string(kLargestHead - 4, 'a') + "\r\n\r\n", std::string(kLargestHead + 8, 'a')};
  for (const std::string& head : heads) {
    HeadEnd whole = FindHeadEnd(head);
    HeadEnd end{HeadEnd::Incomplete};
    std::size_t received = 0;
    while (received < head.size()) {  // one byte more each time, as a slow client sends them
      // Takes the old count before adding the new byte. For the first head the last step passes
      // searched = 26 and received = 27: only the final line feed is new, and the loop stops
      // before "next".
      const std::size_t searched = received++;
      end = FindHeadEnd(std::string_view(head).substr(0, received), searched);
      if (end.kind != HeadEnd::Incomplete) break;
    }
    EXPECT_EQ(end.kind, whole.kind) << head.size() << " bytes";
    // Holds for TooLarge as well, so both ways of searching must report the same size there.
    EXPECT_EQ(end.size, whole.size) << head.size() << " bytes";
  }
}

TEST(ParseHead, TakesTheRequestLineAndTheFields) {
  std::optional<HttpRequest> request =
      ParseHead("POST /up.asp?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-length:  12 \r\nX-Empty:\r\nX-Tab: a\tb\r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->target, "/up.asp?x=1");
  EXPECT_EQ(request->version, "HTTP/1.1");
  ASSERT_EQ(request->headers.size(), 4u);
  ASSERT_TRUE(request->Header("Content-Length"));
  // The lookup ignores case, and the spaces on both sides of the value are gone.
  EXPECT_EQ(*request->Header("CONTENT-LENGTH"), "12");
  // A field with an empty value is present, unlike Cookie below, which gives nothing to
  // dereference.
  EXPECT_EQ(*request->Header("x-empty"), "");
  EXPECT_EQ(*request->Header("X-Tab"), "a\tb");
  EXPECT_FALSE(request->Header("Cookie"));
}

// Control characters are refused wherever they stand, so that none reaches a page or a log line.
TEST(ParseHead, RefusesMalformedHeads) {
  // The rows up to the first Head call break the request line, which needs single spaces and an
  // upper-case HTTP/1.x version. The rest keep that line valid and break one field, so a refusal
  // there can only come from the field. The NUL is appended as a counted string because a plain
  // literal would end at it.
  const std::string refused[] = {
      "\r\n\r\n",
      "GET /\r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1 \r\n\r\n",
      "GET / HTTP/2.0\r\n\r\n",
      "GET / http/1.1\r\n\r\n",
      "GET / HTTP/1.\r\n\r\n",
      "G\x1b[2JT / HTTP/1.1\r\n\r\n",
      "GET\t/ HTTP/1.1\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",
      "GET /a\x1b]0;title\x07 HTTP/1.1\r\n\r\n",
      "GET /a\nGET /b HTTP/1.1\r\n\r\n",
      "GET /a\x7f HTTP/1.1\r\n\r\n",
      Head("NoColon\r\n"),
      Head(": value\r\n"),
      Head("Name : value\r\n"),
      Head(" folded: line\r\n"),
      Head("Host: x\r\n continued\r\n"),
      Head("X-Log: a\nGET /forged HTTP/1.1\r\n"),
      Head("X-Log: \x1b[31mred\r\n"),
      Head("X-Nul: a" + std::string(1, '\0') + "b\r\n"),
      Head("Na\x01me: v\r\n"),
  };
  // Printable keeps the raw control bytes of a failing row out of the test output.
  for (const std::string& head : refused) EXPECT_FALSE(ParseHead(head)) << Printable(head);
}

// Equal repeated lengths count as one, while differing ones are refused. Transfer-Encoding gives
// 411 even beside a valid Content-Length. Of the two long runs of nines, the shorter is still read
// as a number and gives 413; the longer gives 400.
TEST(PlanBody, FramesTheBodyByItsOneLengthOrRefusesIt) {
  const struct {
    std::string fields;
    std::size_t length;
    std::string refusal;  // empty: the body is read
  } cases[] = {
      {"", 0, ""},
      {"Content-Length: 0\r\n", 0, ""},
      {"Content-Length: 1000\r\n", 1000, ""},
      {"Content-Length: 1000\r\nContent-Length: 1000\r\n", 1000, ""},
      {"Content-Length: 1001\r\n", 1001, "413 Payload Too Large"},
      {"Content-Length: 999999999999999\r\n", 999999999999999, "413 Payload Too Large"},
      {"Content-Length: 10\r\nContent-Length: 12\r\n", 0, "400 Bad Request"},  // two framings
      {"Content-Length: -1\r\n", 0, "400 Bad Request"},
      {"Content-Length: 1e3\r\n", 0, "400 Bad Request"},
      {"Content-Length: 10, 10\r\n", 0, "400 Bad Request"},
      {"Content-Length:\r\n", 0, "400 Bad Request"},
      {"Content-Length: 9999999999999999\r\n", 0, "400 Bad Request"},
      {"Transfer-Encoding: chunked\r\n", 0, "411 Length Required"},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 0, "411 Length Required"},
  };
  for (const auto& c : cases) {
    std::optional<HttpRequest> request = ParseHead(Head(c.fields));
    ASSERT_TRUE(request) << c.fields;
    // The limit is inclusive: 1000 passes and 1001 is refused.
    BodyPlan plan = PlanBody(*request, 1000);
    EXPECT_EQ(plan.refusal ? plan.refusal->status : "", c.refusal) << c.fields;
    // A 413 still reports the length the client announced, so it is checked along with the
    // accepted rows. For 400 and 411 the length is left unchecked.
    if (c.refusal.empty() || c.refusal.rfind("413", 0) == 0)
      EXPECT_EQ(plan.length, c.length) << c.fields;
  }
  BodyPlan over = PlanBody(*ParseHead(Head("Content-Length: 1001\r\n")), 1000);
  EXPECT_NE(over.refusal->body.find("up to 1000 bytes"), std::string::npos);
}

// HTTP/1.1 stays open unless "close" appears, in any case and even after keep-alive in the same
// list; a bare HTTP/1.0 request closes. These heads carry no Host, which ParseHead accepts, since
// HostMissing judges that separately.
TEST(Connection, AnotherRequestOnlyWhenTheClientAllowsIt) {
  const struct {
    std::string head;
    bool another;
    bool wantsContinue;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true, false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true, false},
      {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false, false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n", false, false},
      {"GET / HTTP/1.0\r\n\r\n", false, false},
      {"POST / HTTP/1.1\r\nExpect: 100-Continue\r\n\r\n", true, true},
      {"POST / HTTP/1.1\r\nExpect:\r\n\r\n", true, false},
  };
  for (const auto& c : cases) {
    std::optional<HttpRequest> request = ParseHead(c.head);
    ASSERT_TRUE(request) << c.head;
    EXPECT_EQ(AllowsAnother(*request), c.another) << c.head;
    EXPECT_EQ(WantsContinue(*request), c.wantsContinue) << c.head;
  }
}

TEST(Connection, AnHttp11RequestNamesItsHostOnce) {
  const struct {
    std::string head;
    // Also true when Host is given twice, as neither value can be preferred. HTTP/1.0 is exempt.
    bool missing;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nhOST: a:8080\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", false},  // empty, as RFC 9112 allows for a target without an authority
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nX-Host: a\r\n\r\n", true},
      {"GET / HTTP/1.0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    std::optional<HttpRequest> request = ParseHead(c.head);
    ASSERT_TRUE(request) << c.head;
    EXPECT_EQ(HostMissing(*request), c.missing) << c.head;
  }
}

TEST(Serialized, SaysWhenTheConnectionCloses) {
  HttpResponse response = StatusPage("404 Not Found");
  response.headers.emplace_back("Allow", "GET");
  std::string length = "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  std::string closing = Serialized(response, true, true);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check. It
  // fixes the order: type, length, the response's own headers, then Connection.
  EXPECT_EQ(closing.rfind("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n" + length + "Allow: GET\r\nConnection: close\r\n\r\n", 0), 0u);
  EXPECT_EQ(closing.substr(closing.size() - response.body.size()), response.body);
  std::string open = Serialized(response, false, false);
  EXPECT_EQ(open.find("Connection:"), std::string::npos);
  EXPECT_EQ(open.substr(open.size() - 4), "\r\n\r\n");  // HEAD: the length, without the body
  EXPECT_NE(open.find(length), std::string::npos);
}

TEST(Printable, LeavesNoControlByteAndStaysUnambiguous) {
  // A backslash in the input is doubled, so the typed text \x0d cannot be mistaken for an escaped
  // carriage return. Bytes above 0x7f are escaped one by one, UTF-8 included. The literal before
  // "caf" is split because the hex escape would otherwise swallow those letters.
  const struct {
    std::string bytes;
    std::string printable;
  } cases[] = {
      {"GET /a.asp", "GET /a.asp"},
      {"/a\r\nGET /forged 200", "/a\\x0d\\x0aGET /forged 200"},
      {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"a\\x0d", "a\\\\x0d"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x7f\x9b" "caf\xc3\xa9", "\\x7f\\x9bcaf\\xc3\\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.bytes), c.printable);
}

// A method longer than a short string's own buffer once made the line read freed memory.
TEST(LogLine, NamesMethodPathAndStatusWhateverTheirLength) {
  HttpRequest request;
  request.method = std::string(300, 'M');
  request.target = "/" + std::string(300, 'p') + "?query=not logged";
  // The query is dropped from the path, and only the code of the status is logged.
  EXPECT_EQ(LogLine(request, "200 OK", 12, 3), request.method + " /" + std::string(300, 'p') + " 200 12 bytes 3 ms\n");
  // An empty method or target becomes "-", so the line keeps its number of columns.
  EXPECT_EQ(LogLine(HttpRequest(), "400 Bad Request", 0, 0), "- - 400 0 bytes 0 ms\n");
  request.method = "GET";
  request.target = "/x\x1b[1m\r\nPOST /y";
  EXPECT_EQ(LogLine(request, "404 Not Found", 5, 1), "GET /x\\x1b[1m\\x0d\\x0aPOST /y 404 5 bytes 1 ms\n");
  EXPECT_EQ(BodyCutLine(request, 1000, 5000, 20), "GET /x\\x1b[1m\\x0d\\x0aPOST /y gone 1000 of 5000 body bytes 20 ms\n");
}

// A body read from a file goes out after the head, which gives the file's length.
TEST(Serialized, GivesAFilesLengthAndLeavesItsBytesToTheSender) {
  struct Sized final : ResponseFile {
    // Larger than 4294967295, so a length cut to 32 bits anywhere on the way would show.
    std::uint64_t Size() const override { return 5000000000ull; }
    std::size_t Read(std::uint64_t, char*, std::size_t) const override { return 0; }
  };
  HttpResponse response;
  // With a file set, this text is neither sent nor counted in Content-Length, although the call
  // asks for the body.
  response.body = "not sent";
  response.file = std::make_shared<Sized>();
  EXPECT_EQ(Serialized(response, true, false), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000000000\r\n\r\n");
}

}  // namespace
}  // namespace asphost
