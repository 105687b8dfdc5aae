/*
 * Turns raw fuzz input into the settings and text that a target works on, and states independently
 * which file names are unsafe. LLVMFuzzerTestOneInput wraps the input in a Reader and hands it to
 * FuzzOne, which takes bytes off the front. CharsFor and UpcaseFor pick a character table and a
 * folding from a flag, and Widened applies the table. LeavesTarget splits a path at its separators
 * and puts each piece to IsUnsafeName.
 */
#include "fuzz_support.h"

#include <algorithm>

namespace upload::fuzz {
namespace {

ByteChars MakeChars(bool wide) {
  ByteChars chars{};
  // In the wide table byte 0xE9 becomes 0xE0E9, far from Latin-1; in the other it stays 0xE9.
  for (std::size_t byte = 0; byte < chars.size(); ++byte)
    chars[byte] = static_cast<char16_t>(wide && byte >= 0x80 ? 0xE000 + byte : byte);
  return chars;
}

void WideUpcase(char16_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    char16_t& unit = text[i];
    // 0xE9 becomes 0xC9, for example. 0xF7 is the division sign, which has no capital, and the
    // capital of 0xFF lies outside Latin-1 at 0x178.
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7)) {
      unit = static_cast<char16_t>(unit - 0x20);
    } else if (unit == 0xFF) {
      unit = 0x178;
    }
  }
}

}  // namespace

const ByteChars& CharsFor(bool wide) {
  // Both tables are built on the first call and live until the program ends, so callers may keep
  // the reference.
  static const ByteChars latin1 = MakeChars(false), doubleByte = MakeChars(true);
  return wide ? doubleByte : latin1;
}

Upcase UpcaseFor(bool wide) { return wide ? WideUpcase : AsciiUpcase; }

u16string Widened(std::string_view bytes, const ByteChars& chars) {
  u16string text(bytes.size(), u'\0');
  std::transform(bytes.begin(), bytes.end(), text.begin(),
                 [&](char byte) { return chars[static_cast<std::uint8_t>(byte)]; });
  return text;
}

u16string RequestTextOf(std::string_view body, const ByteChars& chars) {
  // substr(1) would throw on an empty body.
  return body.empty() ? u16string() : Widened(body.substr(1), chars);
}

bool ContainsAt(u16string_view text, std::size_t at, u16string_view what) {
  // substr throws when `at` is past the end, hence the test before it. Near the end it returns a
  // shorter piece, which then compares unequal.
  return at <= text.size() && text.substr(at, what.size()) == what;
}

std::int32_t Reader::Int32() {
  std::uint32_t value = 0;
  // The first byte is the highest: 00 00 01 02 gives 258, and FF four times gives -1.
  for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
  return static_cast<std::int32_t>(value);
}

std::string_view Reader::Bytes(std::size_t count) {
  // at_ never passes size_, so the subtraction cannot wrap. The result is a view into the input,
  // not a copy.
  const std::size_t taken = std::min(count, size_ - at_);
  std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), taken);
  at_ += taken;
  return bytes;
}

}  // namespace upload::fuzz

namespace upload::fuzz {

bool IsUnsafeName(u16string_view name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return true;
  for (char16_t unit : name) {
    if (unit < 0x20 || u16string_view(u"\\/:*?\"<>|;").find(unit) != npos) return true;
  }
  if (name.back() == u'.' || name.back() == u' ') return true;
  // The stem ends at the first dot and loses its trailing spaces, so "nul .tar.gz" is compared as
  // NUL.
  u16string stem(name.substr(0, name.find(u'.')));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  AsciiUpcase(stem.data(), stem.size());
  for (u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CLOCK$", u"CONIN$", u"CONOUT$"}) {
    if (stem == device) return true;
  }
  if (stem.size() != 4 || (stem.compare(0, 3, u"COM") != 0 && stem.compare(0, 3, u"LPT") != 0)) return false;
  return (stem[3] >= u'0' && stem[3] <= u'9') || stem[3] == u'\u00b9' || stem[3] == u'\u00b2' || stem[3] == u'\u00b3';
}

bool LeavesTarget(u16string_view name) {
  if (name.empty() || name.front() == u'\\' || name.front() == u'/' || name.back() == u'\\' || name.back() == u'/')
    return true;
  std::size_t start = 0;
  // The loop runs one step past the last unit so that the end closes the final piece. In "a\..\b"
  // the pieces are a, .. and b, and the second one decides.
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at < name.size() && name[at] != u'\\' && name[at] != u'/') continue;
    if (IsUnsafeName(name.substr(start, at - start))) return true;
    start = at + 1;
  }
  return false;
}

}  // namespace upload::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  upload::fuzz::Reader in(data, size);
  upload::fuzz::FuzzOne(in);
  return 0;
}
