#include "portable/byte_chars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace portable {
namespace {

// A code page as a table of what each byte gives alone; 0 for a byte that gives nothing alone.
ByteCharMap MapOf(const ByteChars& alone) {
  return ByteCharMap::Build([&](std::uint8_t byte, char16_t& character) {
    if (alone[byte] == 0 && byte != 0) return false;
    character = alone[byte];
    return true;
  });
}

// The text's bytes character by character through the map's own table; every run of other
// characters as <N>, so that where each run starts and ends shows.
std::string EncodedOneByOne(std::u16string_view text, const ByteChars& chars) {
  std::string bytes;
  std::size_t run = 0;
  for (char16_t character : text) {
    std::size_t byte = 0;
    while (byte < chars.size() && chars[byte] != character) ++byte;
    if (byte == chars.size()) {
      ++run;
      continue;
    }
    if (run) bytes += "<" + std::to_string(run) + ">";
    run = 0;
    bytes += static_cast<char>(byte);
  }
  if (run) bytes += "<" + std::to_string(run) + ">";
  return bytes;
}

// Every byte's character at every offset of the 16-unit blocks, then characters that are no byte
// character at every offset, under tables whose own characters lie in different ranges: the bytes
// come back as the table applied one by one gives them, and the runs in between go to the system.
TEST(ByteCharMapEncode, GivesEveryByteCharactersByteAndTheOthersToTheSystem) {
  const ByteChars latin1 = upload::testing::Latin1Chars();
  ByteChars windows1252 = latin1;  // own characters from 0x80 to 0x9F, U+0080 no byte character
  windows1252[0x80] = u'\u20ac';
  windows1252[0x8a] = u'\u0160';
  windows1252[0x9f] = u'\u0178';
  ByteChars notAscii = windows1252;
  notAscii['\\'] = u'\u00a5';  // one below 128 too
  ByteChars doubleByte = latin1;  // lead bytes that give nothing alone, two bytes giving one character
  for (std::size_t byte = 0x81; byte <= 0x9f; ++byte) doubleByte[byte] = 0;
  doubleByte[0xa1] = u'\uff61';
  doubleByte[0xa2] = u'\uff61';
  ByteChars utf8 = latin1;  // no byte of 128 or more alone
  for (std::size_t byte = 0x80; byte < utf8.size(); ++byte) utf8[byte] = 0;

  for (const ByteChars* alone : std::vector<const ByteChars*>{&latin1, &windows1252, &notAscii, &doubleByte, &utf8}) {
    const ByteCharMap map = MapOf(*alone);
    const ByteChars& chars = map.Chars();
    std::u16string everyByte;
    for (int round = 0; round < 3; ++round) {
      for (char16_t character : chars) everyByte += character;
      everyByte.append(static_cast<std::size_t>(37 + round), static_cast<char16_t>(u'a' + round));
    }
    const std::vector<std::u16string> others = {u"\u3042", u"\u0080\u0081", u"\u00ff\u0100", u"\uffff"};
    const std::vector<std::size_t> starts = {0, 1, 7, 8, 15}, counts = {0, 1, 15, 16, 17, 33, everyByte.size() - 15};
    for (std::size_t start : starts) {
      for (std::size_t count : counts) {
        std::u16string text = everyByte.substr(start, count);
        EXPECT_EQ(map.Encode(text, [](std::u16string_view run, std::string& bytes) {
                    bytes += "<" + std::to_string(run.size()) + ">";
                  }),
                  EncodedOneByOne(text, chars))
            << "start " << start << ", count " << count;
        for (const std::u16string& other : others) {
          for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{15}, std::size_t{16}, count}) {
            if (at > text.size()) continue;
            std::u16string mixed = text;
            mixed.insert(at, other);
            EXPECT_EQ(map.Encode(mixed, [](std::u16string_view run, std::string& bytes) {
                        bytes += "<" + std::to_string(run.size()) + ">";
                      }),
                      EncodedOneByOne(mixed, chars))
                << "start " << start << ", count " << count << ", other at " << at;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace portable
