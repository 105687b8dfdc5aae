// Reading the parameters of one header line of the request (name=..., filename*=...), as the
// clients of today write them: quoted or bare, in any order. Plain C++, on the request text or on the
// body's bytes alike (the syntax is ASCII, and a byte stands where its character does); every view
// points into the line it was read from.
#pragma once

#include <string>
#include <string_view>

namespace upload {

// Where the quoted string that opens `text` with a quote ends: the first later quote after which the
// line holds only white space, or ; and what follows. npos when no quote closes it so.
template <class Unit>
std::size_t ClosingQuote(std::basic_string_view<Unit> text);

template <class Unit>
struct Parameter {
  std::basic_string_view<Unit> key;    // as written, white space taken off
  std::basic_string_view<Unit> value;  // without its quotes
};

// The next parameter of `rest`, the line after a value: white space, ;, key, =, then a quoted string
// or a bare token (up to ;, white space or the line's end). False, and nothing taken, at the line's end
// or where the line holds anything else (a quote that no quote closes, a key without =).
template <class Unit>
bool TakeParameter(std::basic_string_view<Unit>& rest, Parameter<Unit>& parameter);

// Whether `key` is the ASCII `name` when a-z and A-Z are taken alike.
template <class Unit>
bool IsKey(std::basic_string_view<Unit> key, std::string_view name);

// The text of an extended value (RFC 8187: charset'language'percent-encoded) whose charset is UTF-8
// in any letter case. False for another charset, a bad percent sign, a unit outside printable ASCII,
// or bytes that are no valid UTF-8.
template <class Unit>
bool DecodeUtf8Value(std::basic_string_view<Unit> value, std::u16string& text);

// Strict UTF-8 to UTF-16: false for an overlong form, a surrogate, a value beyond U+10FFFF or a
// sequence cut short.
bool DecodeUtf8(std::string_view bytes, std::u16string& text);

}  // namespace upload
