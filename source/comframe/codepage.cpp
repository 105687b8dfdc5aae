#include "codepage.h"

#include <windows.h>

#include "raise.h"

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
  if (text.empty()) return;
  auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  int count = static_cast<int>(text.size());
  // Without flags a known code page takes every character (a missing one becomes its default), so a
  // failure is the system's own (out of memory) and is raised rather than dropping the text.
  int length = WideCharToMultiByte(codePage, 0, wide, count, nullptr, 0, nullptr, nullptr);
  if (length <= 0) RaiseLastError();
  std::size_t at = bytes.size();
  bytes.resize(at + length);
  if (WideCharToMultiByte(codePage, 0, wide, count, bytes.data() + at, length, nullptr, nullptr) != length) {
    bytes.resize(at);
    RaiseLastError();
  }
}

const portable::ByteCharMap& AnsiByteChars() {
  static const portable::ByteCharMap map = portable::ByteCharMap::Build(DecodeAlone);
  return map;
}

std::u16string ByteCharsOf(std::string_view bytes) {
  const portable::ByteChars& chars = AnsiByteChars().Chars();
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t index = 0; index < bytes.size(); ++index) text[index] = chars[static_cast<unsigned char>(bytes[index])];
  return text;
}

std::string ToAnsiBytes(std::u16string_view text) { return AnsiByteChars().Encode(text, EncodeBySystem); }

namespace {

int Decode(std::string_view bytes, UINT codePage, DWORD flags, wchar_t* out, int room) {
  return MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out, room);
}

}  // namespace

std::u16string DecodeBytes(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  DWORD flags = MB_ERR_INVALID_CHARS;
  int length = Decode(bytes, codePage, flags, nullptr, 0);
  // Some code pages (the ISO-2022 family, for one) take no flags at all.
  if (length <= 0 && GetLastError() == ERROR_INVALID_FLAGS) length = Decode(bytes, codePage, flags = 0, nullptr, 0);
  if (length <= 0) return ByteCharsOf(bytes);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  if (Decode(bytes, codePage, flags, reinterpret_cast<wchar_t*>(text.data()), length) != length) return ByteCharsOf(bytes);
  return text;
}

std::string EncodeText(std::u16string_view text, UINT codePage) {
  std::string bytes;
  AppendInCodePage(text, codePage, bytes);
  return bytes;
}

}  // namespace comframe
