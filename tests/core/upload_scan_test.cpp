#include "core/upload_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/fragments.h"
#include "test_support.h"

namespace upload {
namespace {

using testing::RequestTextOf;
using testing::Widen;

struct Scanned {
  UploadDecision decision;
  UploadState state;
  std::u16string content;  // a copy: the decision's view ends with the request text
};

// A body through the steps the object takes: its first line, its request text, then the scan.
Scanned ScanBody(const std::string& body) {
  Scanned scanned;
  std::u16string firstLine;
  ScanFirstLine(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), testing::Latin1Chars(), firstLine);
  const ExtensionList none;
  const UploadRules rules{none, none, 0, AsciiUpcase};
  const UploadSources sources{[&] { return static_cast<std::int32_t>(body.size()); },
                              [] { return std::u16string(u"C:\\site\\"); }, {}};
  const std::u16string text = RequestTextOf(body);
  scanned.decision = ScanUpload(text, firstLine, rules, scanned.state, sources);
  scanned.content = std::u16string(scanned.decision.content);

  // The same scan on the bytes, where the text is not built, gives and leaves the same.
  UploadState state;
  const auto widen = [](std::string_view bytes) { return Widen(bytes); };
  const ByteUploadSources byteSources{sources.totalBytes, sources.defaultTargetPath, widen, widen};
  const std::string_view bytes = std::string_view(body).substr(1);
  const UploadDecisionOf<char> decision = ScanUpload(bytes, bytes.substr(0, firstLine.size()), rules, state, byteSources);
  EXPECT_EQ(decision.refusal, scanned.decision.refusal);
  EXPECT_EQ(decision.range.start, scanned.decision.range.start);
  EXPECT_EQ(decision.range.length, scanned.decision.range.length);
  EXPECT_EQ(Widen(decision.content), scanned.content);
  EXPECT_EQ(state.targetFileName, scanned.state.targetFileName);
  EXPECT_EQ(state.delimiter, scanned.state.delimiter);
  return scanned;
}

std::string FilePart(const std::string& content, bool finished = true) {
  std::string body = "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\in\\a.bin\"\r\n\r\n";
  body += content;
  if (finished) body += "\r\n--AaB03x--\r\n";
  return body;
}

// What comes before the first delimiter line: nothing, CR LF lines (which some clients send), or
// text. CR LF lines change nothing of the content; text cannot be cut safely and is refused.
TEST(ScanUpload, PreambleBeforeTheFirstDelimiter) {
  const struct {
    const char* what;
    std::string preamble;
    std::string content;
    bool finished;
    std::optional<std::string> stored;  // nothing: the no-file fragment
  } cases[] = {
      {"no preamble", "", "data", true, "data"},
      {"one CR LF", "\r\n", "data", true, "data"},
      {"two CR LFs", "\r\n\r\n", "data", true, "data"},
      {"a text preamble", "This is the preamble.\r\n", "data", true, std::nullopt},
      {"CR LF, then text", "\r\nnot a delimiter\r\n", "data", true, std::nullopt},
      {"content ending in CR", "", "data\r", true, "data\r"},
      {"content ending in CR, after CR LF", "\r\n", "data\r", true, "data\r"},
      {"content ending in CR CR, after CR LF", "\r\n", "data\r\r", true, "data\r\r"},
      {"content ending in LF, after CR LF", "\r\n", "data\n", true, "data\n"},
      {"content ending in CR LF, after CR LF", "\r\n", "data\r\n", true, "data\r\n"},
      {"empty content, after CR LF", "\r\n", "", true, ""},
      {"cut short, after CR LF: the rest of the text", "\r\n", "to the end", false, "to the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scanned scanned = ScanBody(c.preamble + FilePart(c.content, c.finished));
    if (!c.stored) {
      EXPECT_EQ(scanned.decision.refusal, NoFileFragment());
      EXPECT_EQ(scanned.state.targetFileName, u"") << "refused before the client's name is taken";
      continue;
    }
    EXPECT_EQ(scanned.decision.refusal, u"");
    EXPECT_EQ(scanned.content, Widen(*c.stored));
    EXPECT_EQ(scanned.decision.range.length, static_cast<std::int32_t>(c.stored->size() + (c.finished ? 0 : 1)));
    if (c.finished) EXPECT_EQ(scanned.state.delimiter, u"-AaB03x");
    EXPECT_EQ(scanned.state.targetFileName, u"a.bin");
  }
}

}  // namespace
}  // namespace upload
