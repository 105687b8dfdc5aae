/*
 * Splits a header line into key and value views and decodes extended values to UTF-16. A caller
 * repeats TakeParameter on the same rest, which moves past one parameter at a time, compares keys
 * with IsKey and gives an extended value to DecodeUtf8Value. That one checks the charset, undoes
 * the percent encoding and passes the bytes to the strict DecodeUtf8. Comparisons go through Code,
 * so bytes and UTF-16 units follow the same path.
 */
#include "core/header_line.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/text.h"

namespace upload {
namespace {

// A unit's code: a byte counts from 0 to 255, whatever the sign of char.
template <class Unit>
std::uint32_t Code(Unit unit) {
  return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
}

template <class Unit>
bool IsBlank(Unit unit) {
  return Code(unit) == ' ' || Code(unit) == '\t';
}

template <class Unit>
std::basic_string_view<Unit> SkipBlanks(std::basic_string_view<Unit> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

template <class Unit>
std::basic_string_view<Unit> TrimmedBlanks(std::basic_string_view<Unit> text) {
  text = SkipBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The first of `units` (ASCII) in `text` from `from`, or npos.
template <class Unit>
std::size_t FindAny(std::basic_string_view<Unit> text, std::string_view units, std::size_t from = 0) {
  for (std::size_t at = from; at < text.size(); ++at) {
    // The range test comes before the narrowing to char; without it U+0122 would be cut to 0x22
    // and taken for a quote.
    if (Code(text[at]) < 0x80 && units.find(static_cast<char>(Code(text[at]))) != std::string_view::npos) return at;
  }
  return std::basic_string_view<Unit>::npos;
}

// The percent-encoded units as bytes; false for a bad % or a unit that no extended value holds.
template <class Unit>
bool PercentDecoded(std::basic_string_view<Unit> encoded, std::string& bytes) {
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    const std::uint32_t code = Code(encoded[at]);
    if (code <= ' ' || code >= 0x7F) return false;
    if (code != '%') {
      bytes.push_back(static_cast<char>(code));
      continue;
    }
    // Two units must follow the %: in "a%2" the % is at 1 and 1 + 2 reaches the size 3, so it
    // fails.
    if (at + 2 >= encoded.size()) return false;
    const int high = HexValue(Code(encoded[at + 1])), low = HexValue(Code(encoded[at + 2]));
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
    at += 2;
  }
  return true;
}

}  // namespace

template <class Unit>
bool IsKey(std::basic_string_view<Unit> key, std::string_view name) {
  auto lower = [](std::uint32_t code) { return code >= 'A' && code <= 'Z' ? code + 32 : code; };
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (lower(Code(key[i])) != lower(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

template <class Unit>
std::size_t ClosingQuote(std::basic_string_view<Unit> text) {
  // Starts at 1 to pass the opening quote, which the caller has checked. In "a"b.txt"; x=1 the
  // quote at 2 is followed by b and counts as part of the name; the one at 8 is followed by ; and
  // closes it.
  for (std::size_t at = FindAny(text, "\"", 1); at != std::basic_string_view<Unit>::npos; at = FindAny(text, "\"", at + 1)) {
    const std::basic_string_view<Unit> after = SkipBlanks(text.substr(at + 1));
    if (after.empty() || Code(after.front()) == ';') return at;
  }
  return std::basic_string_view<Unit>::npos;
}

template <class Unit>
bool TakeParameter(std::basic_string_view<Unit>& rest, Parameter<Unit>& parameter) {
  constexpr std::size_t npos = std::basic_string_view<Unit>::npos;
  // Works on a copy, and rest and parameter are written only once nothing more can fail, so a
  // false answer leaves both as they were. From ; filename="a.txt"; x=1 it takes filename and
  // a.txt and leaves ; x=1 for the next call.
  std::basic_string_view<Unit> text = SkipBlanks(rest);
  if (text.empty() || Code(text.front()) != ';') return false;
  while (!text.empty() && (Code(text.front()) == ';' || IsBlank(text.front()))) text.remove_prefix(1);
  const std::size_t equals = FindAny(text, "=");
  if (equals == npos) return false;
  const std::basic_string_view<Unit> key = TrimmedBlanks(text.substr(0, equals));
  text = SkipBlanks(text.substr(equals + 1));
  std::size_t end = 0;
  if (!text.empty() && Code(text.front()) == '"') {
    end = ClosingQuote(text);
    if (end == npos) return false;
    parameter.value = text.substr(1, end - 1);
    // Steps over the closing quote, so that rest starts behind it.
    ++end;
  } else {
    // A bare value that runs to the line's end gives npos, which min turns into the text's length.
    end = std::min(FindAny(text, "; \t"), text.size());
    parameter.value = text.substr(0, end);
  }
  parameter.key = key;
  rest = text.substr(end);
  return true;
}

template <class Unit>
bool DecodeUtf8Value(std::basic_string_view<Unit> value, std::u16string& text) {
  constexpr std::size_t npos = std::basic_string_view<Unit>::npos;
  const std::size_t first = FindAny(value, "'");
  if (first == npos || !IsKey(value.substr(0, first), "utf-8")) return false;
  const std::size_t second = FindAny(value, "'", first + 1);
  if (second == npos) return false;
  std::string bytes;
  // What stands between the two apostrophes, the language, is ignored. UTF-8'en'%E2%82%AC gives
  // the bytes E2 82 AC, then U+20AC.
  return PercentDecoded(value.substr(second + 1), bytes) && DecodeUtf8(bytes, text);
}

bool DecodeUtf8(std::string_view bytes, std::u16string& text) {
  // Earlier content is dropped; after a false answer text may hold the characters decoded before
  // the bad sequence.
  text.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    std::size_t extra = 0;
    std::uint32_t value = 0, lowest = 0;
    if (lead < 0x80) {
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, value = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, value = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, value = lead & 0x07u, lowest = 0x10000;
    } else {
      return false;
    }
    // The lead byte counts too: E2 82 at the end leaves 2 bytes where extra is 2, so the sequence
    // is cut short.
    if (bytes.size() - at <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      const auto next = static_cast<std::uint8_t>(bytes[at + i]);
      if ((next & 0xC0u) != 0x80u) return false;
      value = value << 6 | (next & 0x3Fu);
    }
    // The lead byte alone can't rule these out: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
    // surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    if (value >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and
      // lower ten bits 0x200 give DE00.
      text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FFu));
    } else {
      text += static_cast<char16_t>(value);
    }
    at += extra + 1;
  }
  return true;
}

// The header only declares these templates, so other sources link against the instances made here;
// another unit type needs its own lines.
template std::size_t ClosingQuote(std::u16string_view);
template std::size_t ClosingQuote(std::string_view);
template bool TakeParameter(std::u16string_view&, Parameter<char16_t>&);
template bool TakeParameter(std::string_view&, Parameter<char>&);
template bool IsKey(std::u16string_view, std::string_view);
template bool IsKey(std::string_view, std::string_view);
template bool DecodeUtf8Value(std::u16string_view, std::u16string&);
template bool DecodeUtf8Value(std::string_view, std::u16string&);

}  // namespace upload
