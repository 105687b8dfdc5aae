// The character of a byte, and back. Each of the 256 byte values gets one UTF-16 character: the
// one that the ANSI code page gives for that byte alone, or, where the code page does not map a
// byte by itself (a lead byte of a double-byte code page, a byte of 128 and above under UTF-8),
// a private-use character of its own. Writing maps these characters back to their bytes, so any
// captured content is written out byte for byte under every code page. Plain C++.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace portable {

using ByteChars = std::array<char16_t, 256>;

class ByteCharMap {
 public:
  // `decodeAlone(byte, character)` answers whether the code page maps the byte by itself, and to what.
  template <class Decode>
  static ByteCharMap Build(Decode decodeAlone) {
    ByteCharMap map;
    std::array<bool, 256> mapped{};
    for (int byte = 0; byte < 256; ++byte) {
      char16_t character = 0;
      mapped[static_cast<std::size_t>(byte)] = decodeAlone(static_cast<std::uint8_t>(byte), character) && map.Claim(character, byte);
    }
    for (int byte = 0; byte < 256; ++byte)
      if (!mapped[static_cast<std::size_t>(byte)]) map.ClaimPrivate(byte);
    map.NoteRemappedBytes();
    return map;
  }

  const ByteChars& Chars() const { return chars_; }

  // Texts made of byte characters come back as their bytes; any other run of characters goes
  // through `encodeOther(run, out)`, the system's own conversion.
  template <class EncodeRun>
  std::string Encode(std::u16string_view text, EncodeRun encodeOther) const {
    // Byte characters only, the common case, straight into place; from the first other one on,
    // run by run.
    std::string bytes(text.size(), '\0');
    std::size_t runStart = EncodeLeadingByteChars(text, bytes.data());
    bytes.resize(runStart);
    for (std::size_t index = runStart; index < text.size(); ++index) {
      int byte = byteOf_[text[index]];
      if (byte < 0) continue;
      if (runStart < index) encodeOther(text.substr(runStart, index - runStart), bytes);
      bytes.push_back(static_cast<char>(byte));
      runStart = index + 1;
    }
    if (runStart < text.size()) encodeOther(text.substr(runStart), bytes);
    return bytes;
  }

 private:
  ByteCharMap() : byteOf_(0x10000, -1) {}
  // Writes the bytes of the text's leading byte characters into `out` (room for the whole text),
  // up to the first other character; answers how many.
  std::size_t EncodeLeadingByteChars(std::u16string_view text, char* out) const;
  bool LookUpBlock(const char16_t* text, std::size_t count, char* out) const;
  bool Claim(char16_t character, int byte);
  void ClaimPrivate(int byte);
  void NoteRemappedBytes();

  ByteChars chars_{};
  std::vector<std::int16_t> byteOf_;  // character -> byte, -1 for no byte
  // The bytes from remappedLow_ to remappedHigh_ hold every byte whose character is not its own value
  // (remapped); a block with none of them and no character above 255 is its own bytes.
  std::uint8_t remappedLow_ = 0xFF, remappedHigh_ = 0;
  bool anyRemapped_ = false;
};

}  // namespace portable
