/*
 * Ties the byte map to the Windows ANSI code page. The system is asked about each byte once, and
 * the resulting shared map then serves both directions; on the way back to bytes, characters
 * outside it go through the system's conversion.
 */
#include "codepage.h"

#include <windows.h>

namespace comframe {

namespace {

bool DecodeAlone(std::uint8_t byte, char16_t& character) {
  char in = static_cast<char>(byte);
  wchar_t out[2] = {};
  // Under UTF-8 the byte 0xE9 alone is invalid and the flag makes the call return 0, so the map
  // gives it a private-use character.
  int count = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
  if (count != 1) return false;
  // A code page that cannot map a byte may still answer with its default character.
  if (byte != '?' && out[0] == L'?') return false;
  character = static_cast<char16_t>(out[0]);
  return true;
}

void EncodeBySystem(std::u16string_view run, std::string& bytes) { AppendInCodePage(run, CP_ACP, bytes); }

}  // namespace

void AppendInCodePage(std::u16string_view text, unsigned codePage, std::string& bytes) {
  auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  // This first call, without a buffer, only measures; empty text also ends here, since the system
  // answers 0 for it.
  int length = WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return;
  std::size_t at = bytes.size();
  bytes.resize(at + length);
  WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), bytes.data() + at, length, nullptr, nullptr);
}

const ByteCharMap& AnsiByteChars() {
  static const ByteCharMap map = ByteCharMap::Build(DecodeAlone);
  return map;
}

std::u16string ByteCharsOf(std::string_view bytes) {
  const ByteChars& chars = AnsiByteChars().Chars();
  std::u16string text(bytes.size(), u'\0');
  // The cast keeps bytes of 128 and above from becoming negative indexes.
  for (std::size_t index = 0; index < bytes.size(); ++index) text[index] = chars[static_cast<unsigned char>(bytes[index])];
  return text;
}

std::string ToAnsiBytes(std::u16string_view text) { return AnsiByteChars().Encode(text, EncodeBySystem); }

}  // namespace comframe
