#include "core/header_line.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"

namespace upload {
namespace {

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

std::u16string_view SkipBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::u16string_view TrimmedBlanks(std::u16string_view text) {
  text = SkipBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// The percent-encoded units as bytes; false for a bad % or a unit that no extended value holds.
bool PercentDecoded(std::u16string_view encoded, std::string& bytes) {
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    const char16_t unit = encoded[at];
    if (unit <= u' ' || unit >= 0x7F) return false;
    if (unit != u'%') {
      bytes.push_back(static_cast<char>(unit));
      continue;
    }
    if (at + 2 >= encoded.size()) return false;
    const int high = HexValue(encoded[at + 1]), low = HexValue(encoded[at + 2]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
    at += 2;
  }
  return true;
}

}  // namespace

std::size_t ClosingQuote(std::u16string_view text) {
  for (std::size_t at = text.find(u'"', 1); at != std::u16string_view::npos; at = text.find(u'"', at + 1)) {
    const std::u16string_view after = SkipBlanks(text.substr(at + 1));
    if (after.empty() || after.front() == u';') return at;
  }
  return std::u16string_view::npos;
}

bool TakeParameter(std::u16string_view& rest, Parameter& parameter) {
  std::u16string_view text = SkipBlanks(rest);
  if (text.empty() || text.front() != u';') return false;
  while (!text.empty() && (text.front() == u';' || IsBlank(text.front()))) text.remove_prefix(1);
  const std::size_t equals = text.find(u'=');
  if (equals == std::u16string_view::npos) return false;
  const std::u16string_view key = TrimmedBlanks(text.substr(0, equals));
  text = SkipBlanks(text.substr(equals + 1));
  std::size_t end = 0;
  if (!text.empty() && text.front() == u'"') {
    end = ClosingQuote(text);
    if (end == std::u16string_view::npos) return false;
    parameter.value = text.substr(1, end - 1);
    ++end;
  } else {
    end = std::min(text.find_first_of(u"; \t"), text.size());
    parameter.value = text.substr(0, end);
  }
  parameter.key = key;
  rest = text.substr(end);
  return true;
}

bool DecodeUtf8Value(std::u16string_view value, std::u16string& text) {
  const std::size_t first = value.find(u'\'');
  if (first == std::u16string_view::npos || !EqualsIgnoringAsciiCase(value.substr(0, first), u"utf-8")) return false;
  const std::size_t second = value.find(u'\'', first + 1);
  if (second == std::u16string_view::npos) return false;
  std::string bytes;
  return PercentDecoded(value.substr(second + 1), bytes) && DecodeUtf8(bytes, text);
}

bool DecodeUtf8(std::string_view bytes, std::u16string& text) {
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
    if (bytes.size() - at <= extra) return false;
    for (std::size_t i = 1; i <= extra; ++i) {
      const auto next = static_cast<std::uint8_t>(bytes[at + i]);
      if ((next & 0xC0u) != 0x80u) return false;
      value = value << 6 | (next & 0x3Fu);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    if (value >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FFu));
    } else {
      text += static_cast<char16_t>(value);
    }
    at += extra + 1;
  }
  return true;
}

}  // namespace upload
