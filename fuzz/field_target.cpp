// RequestField's lookup: a random name in a random request text, under either folding. The value
// must be what a slow search of the folded texts finds, taken from the text in its own case.
//
// Input: a flags byte, the name's length and bytes, then the body.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comframe/error.h"
#include "core/field_lookup.h"
#include "fuzz_support.h"

namespace upload::fuzz {
namespace {

// The text folded one unit at a time, to check that the lookup folds units by themselves.
u16string FoldUnits(u16string_view text, Upcase upcase) {
  u16string folded(text);
  for (char16_t& unit : folded) upcase(&unit, 1);
  return folded;
}

std::size_t SlowFind(u16string_view text, u16string_view what) {
  for (std::size_t at = 0; at + what.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < what.size() && text[at + i] == what[i]) ++i;
    if (i == what.size()) return at;
  }
  return npos;
}

void CheckField(u16string_view text, u16string_view name, Upcase upcase) {
  const u16string key = FieldKey(name);
  FUZZ_CHECK(key == u"form-data; name=\"" + u16string(name) + u"\"\r\n\r\n");
  const std::size_t at = SlowFind(FoldUnits(text, upcase), FoldUnits(key, upcase));
  const std::size_t lineEnd = at == npos ? npos : text.find(u"\r\n", at + key.size());
  try {
    const u16string value = LookupField(text, name, upcase);
    if (at == npos) {
      FUZZ_CHECK(value.empty());
    } else {
      FUZZ_CHECK(lineEnd != npos);
      FUZZ_CHECK(value == text.substr(at + key.size(), lineEnd - at - key.size()));
      FUZZ_CHECK(value.find(u"\r\n") == npos);
    }
  } catch (const comframe::Error& error) {
    FUZZ_CHECK(error.number == comframe::kInvalidArgument);
    FUZZ_CHECK(at != npos && lineEnd == npos);
  }
}

// Names that the text itself holds (name="..."), so that lookups hit as well as miss.
std::vector<u16string> NamesIn(u16string_view text) {
  std::vector<u16string> names;
  for (std::size_t at = text.find(u"name=\""); at != npos && names.size() < 4; at = text.find(u"name=\"", at + 1)) {
    const std::size_t end = text.find(u'"', at + 6);
    if (end == npos) break;
    names.emplace_back(text.substr(at + 6, end - at - 6));
  }
  return names;
}

}  // namespace

void FuzzOne(Reader& in) {
  const std::uint8_t flags = in.Byte();
  const ByteChars& chars = CharsFor(in.Bit(flags, 0));
  const Upcase upcase = UpcaseFor(in.Bit(flags, 1));
  const u16string name = Widened(in.Bytes(in.Byte()), chars);
  const u16string text = RequestTextOf(in.Rest(), chars);
  CheckField(text, name, upcase);
  if (in.Bit(flags, 2)) {
    for (const u16string& present : NamesIn(text)) CheckField(text, present, upcase);
  }
}

}  // namespace upload::fuzz
