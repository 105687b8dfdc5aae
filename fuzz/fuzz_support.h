// What the fuzz targets share: the invariant check, the code pages and foldings they run under, and
// a reader that takes a target's settings from the front of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/body_chars.h"
#include "core/text.h"
#include "fuzz_check.h"

namespace upload::fuzz {

using std::u16string;
using std::u16string_view;
constexpr std::size_t npos = u16string_view::npos;

// The character of each byte: Latin-1, or (wide) bytes 128 and up outside Latin-1, as a
// double-byte code page gives them.
const ByteChars& CharsFor(bool wide);

// ASCII folding, or one that also folds Latin-1 and maps a unit onto another unit of the text,
// standing in for a system folding that is not plain ASCII.
Upcase UpcaseFor(bool wide);

// The request text of a body: every byte but the first, as its character.
u16string RequestTextOf(std::string_view body, const ByteChars& chars);

// Units from bytes, each byte as its character.
u16string Widened(std::string_view bytes, const ByteChars& chars);

bool ContainsAt(u16string_view text, std::size_t at, u16string_view what);

// Takes bytes off the front of a fuzz input; past its end every read gives 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bit(std::uint8_t flags, int bit) const { return (flags >> bit) & 1; }
  std::int32_t Int32();
  std::string_view Bytes(std::size_t count);
  std::string_view Rest() { return Bytes(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace upload::fuzz

namespace upload::fuzz {

// A target's run over one input, which LLVMFuzzerTestOneInput hands it; each target defines it.
void FuzzOne(Reader& in);

// What a stored name must not be, put independently of the component's own check: empty, over 255
// units, . or .., a control unit or one of \ / : * ? " < > | ;, a trailing dot or space, or a
// device name with or without an extension (CON PRN AUX NUL CLOCK$ CONIN$ CONOUT$, COM and LPT with
// a digit 0-9 or a superscript 1-3).
bool IsUnsafeName(u16string_view name);

// Whether a name that a page gives would lead out of the target directory: it starts or ends with
// a separator (\ or /), or one of the pieces between separators is an unsafe name (which takes in
// .., an empty piece, a drive's or a stream's colon).
bool LeavesTarget(u16string_view name);

}  // namespace upload::fuzz
