// Text helpers shared by the request-text logic: letter-case folding and 1-based searches.
//
// The request text is the HTTP body without its first byte, one UTF-16 unit per body byte.
// Positions in it are 1-based and held as std::int32_t, as the callers of the component see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace upload {

// Upper-cases `length` code units in place, each unit by itself (so positions never move).
// On Windows this is the system's folding; natively AsciiUpcase stands in for it. Never null.
using Upcase = void (*)(char16_t* text, std::size_t length);

// Text of the page taken from a stretch of the request text (a view into it): a name or a value
// read in the page's own code page. Empty: the stretch as it stands, one character per byte.
using TextDecoder = std::function<std::u16string(std::u16string_view stretch)>;
// The same from the body's bytes at that place (never empty).
using ByteDecoder = std::function<std::u16string(std::string_view bytes)>;

// Folds a-z only.
void AsciiUpcase(char16_t* text, std::size_t length);

// Equal when a-z and A-Z are taken alike.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);  // the same on bytes

// `text` with each control character (U+0000-U+001F, U+007F-U+009F) written as \xHH, so that an
// error description that quotes a client's name stays one printable line.
std::u16string ShowingControls(std::u16string_view text);

// The value of an ASCII hex digit, or -1 for any other code.
int HexValue(std::uint32_t code);

// A copy of `text` folded by `upcase`.
std::u16string Upcased(std::u16string_view text, Upcase upcase);

// The 1-based position of `what` at or after position `from`, or 0 when there is none. The search is
// exact, unit by unit. A `from` below 1 searches from the start. An empty `what` is found at `from`
// itself as long as `from` is at most one past the end (std::u16string_view::find semantics).
// Raises kOverflow for a position that does not fit 32 bits.
std::int32_t PositionOf(std::u16string_view text, std::u16string_view what, std::int32_t from);
// The same on the body's bytes, which stand at the positions of their characters.
std::int32_t PositionOf(std::string_view bytes, std::string_view what, std::int32_t from);

// `value` as a 32-bit count or position; raises kOverflow when it does not fit.
std::int32_t ToInt32(std::int64_t value);

}  // namespace upload
