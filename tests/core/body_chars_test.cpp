#include "core/body_chars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/error.h"
#include "test_support.h"

namespace upload {
namespace {

using testing::RaisedNumber;

std::int32_t Scan(std::string_view body, const ByteChars& chars, std::u16string& firstLine) {
  return RaisedNumber([&] {
    ScanFirstLine(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), chars, firstLine);
  });
}

TEST(ScanFirstLine, ReadsFromTheSecondByteToTheFirstLineBreak) {
  const struct {
    std::string_view body;
    std::u16string_view firstLine;  // when no error
    std::int32_t error;
  } cases[] = {
      {"--AaB03x\r\nContent-Disposition: form-data\r\n", u"-AaB03x\r\n", 0},
      {"X\r\n", u"\r\n", 0},
      {"-\r\n\r\n", u"\r\n", 0},
      {"-a\rb\nc\r\n", u"a\rb\nc\r\n", 0},  // a lone CR or LF does not end the line
      {"\r\nabc", u"", portable::kSubscriptOutOfRange},  // the first byte is not read
      {"--AaB03x", u"", portable::kSubscriptOutOfRange},
      {"--AaB03x\r", u"", portable::kSubscriptOutOfRange},
      {"X", u"", portable::kSubscriptOutOfRange},
      {"", u"", portable::kSubscriptOutOfRange},
  };
  for (const auto& c : cases) {
    std::u16string firstLine;
    EXPECT_EQ(Scan(c.body, testing::Latin1Chars(), firstLine), c.error) << c.body;
    if (c.error == 0) {
      EXPECT_EQ(firstLine, c.firstLine) << c.body;
    }
  }
}

TEST(ScanFirstLine, EmptyBodyIsNeverRead) {
  std::u16string firstLine;
  EXPECT_EQ(RaisedNumber([&] { ScanFirstLine(nullptr, 0, testing::Latin1Chars(), firstLine); }),
            portable::kSubscriptOutOfRange);
}

TEST(ScanFirstLine, AppendsToWhatIsAlreadyThere) {
  std::u16string done = u"-old\r\n";
  EXPECT_EQ(Scan("--new\r\n", testing::Latin1Chars(), done), 0);
  EXPECT_EQ(done, u"-old\r\n");

  std::u16string endsInCr = u"-old\r";
  EXPECT_EQ(Scan("-\nrest\r\n", testing::Latin1Chars(), endsInCr), 0);
  EXPECT_EQ(endsInCr, u"-old\r\n");  // the first byte read completes the line break
}

TEST(ScanFirstLine, UsesTheCharactersOfTheCodePage) {
  ByteChars chars = testing::Latin1Chars();
  chars[0x80] = u'\u20ac';
  chars[0xff] = u'\u3042';
  std::u16string firstLine;
  EXPECT_EQ(Scan("-\x80-\xff\r\n", chars, firstLine), 0);
  EXPECT_EQ(firstLine, u"\u20ac-\u3042\r\n");
}

// Every byte value at every offset of the 16-byte blocks, mixed with ASCII runs, against the table
// applied byte by byte, under tables whose own characters lie in different ranges.
TEST(WidenBytes, GivesTheTablesCharacterForEveryByte) {
  ByteChars shifted = testing::Latin1Chars();
  shifted[0x80] = u'\u20ac';
  shifted[0x9f] = u'\u0178';
  ByteChars notAscii = shifted;
  notAscii['\\'] = u'\u00a5';  // one below 128 too
  ByteChars topBytes = testing::Latin1Chars();  // a narrow range that ends at 255
  topBytes[0xe0] = u'\u3041';
  topBytes[0xff] = u'\u30ff';
  ByteChars everyHigh = testing::Latin1Chars();  // as under UTF-8: no byte of 128 or more alone
  for (std::size_t byte = 0x80; byte < everyHigh.size(); ++byte) everyHigh[byte] = static_cast<char16_t>(0xF700 + byte);
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 3; ++round) {
    for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<std::uint8_t>(byte));
    bytes.insert(bytes.end(), 37 + round, static_cast<std::uint8_t>('a' + round));
  }
  const ByteChars identity = testing::Latin1Chars();
  const std::vector<const ByteChars*> tables = {&identity, &shifted, &topBytes, &notAscii, &everyHigh};
  const std::vector<std::size_t> starts = {0, 1, 7, 15}, counts = {0, 1, 15, 16, 17, 33, bytes.size() - 15};
  for (const ByteChars* chars : tables) {
    for (std::size_t start : starts) {
      for (std::size_t count : counts) {
        std::u16string widened(count, u'\0'), expected;
        for (std::size_t at = start; at < start + count; ++at) expected += (*chars)[bytes[at]];
        WidenBytes(bytes.data() + start, count, *chars, widened.data());
        EXPECT_EQ(widened, expected) << "start " << start << ", count " << count;
      }
    }
  }
}

}  // namespace
}  // namespace upload
