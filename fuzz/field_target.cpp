// RequestField's lookup: a random name in a random request text, under either folding. The value
// must be what a slow search of the folded texts finds, taken from the text in its own case.
//
// Input: a flags byte, the name's length and bytes, then the body.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/field_lookup.h"
#include "core/file_part.h"
#include "fuzz_support.h"
#include "portable/error.h"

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

// Without the browser's key, a value comes from a part whose disposition names the field: it is the
// line after a blank line, and a header line of that part, back to its delimiter line, is a
// disposition that holds the name.
void CheckNamedPart(u16string_view text, u16string_view name, Upcase upcase, u16string_view value) {
  FUZZ_CHECK(value.find(u"\r\n") == npos);
  if (value.empty()) return;
  const std::size_t start = static_cast<std::size_t>(value.data() - text.data());
  FUZZ_CHECK(start >= 4 && start <= text.size() && ContainsAt(text, start - 4, u"\r\n\r\n"));
  FUZZ_CHECK(ContainsAt(text, start + value.size(), u"\r\n"));
  const std::optional<u16string> delimiter = ContentDelimiter(text, text);
  FUZZ_CHECK(delimiter && !delimiter->empty());
  const u16string foldedName = FoldUnits(name, upcase);
  bool named = false;
  for (std::size_t end = start - 4;;) {
    const std::size_t before = end == 0 ? npos : text.rfind(u"\r\n", end - 1);
    const std::size_t lineStart = before == npos ? 0 : before + 2;
    const u16string_view line = text.substr(lineStart, end - lineStart);
    if ((lineStart == 0 && line == *delimiter) || ContainsAt(line, 0, u"-" + *delimiter)) break;
    const u16string ascii = FoldUnits(line, AsciiUpcase);
    named = named || (ContainsAt(ascii, 0, u"CONTENT-DISPOSITION") && FoldUnits(line, upcase).find(foldedName) != npos);
    FUZZ_CHECK(lineStart != 0);
    end = lineStart - 2;
  }
  FUZZ_CHECK(named);
}

// A part as httpmime and .NET write one, with header lines around its disposition and the name
// quoted or bare: found whatever those lines hold, whenever the name can be written so.
void CheckClientShapes(u16string_view name, u16string_view value, Upcase upcase) {
  if (name.find_first_of(u"\"\r\n") != npos || value.find(u"\r\n") != npos) return;
  const bool token = !name.empty() && name.find_first_of(u"; \t") == npos;
  const u16string written = token ? u16string(name) : u"\"" + u16string(name) + u"\"";
  const u16string text = u"-B\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Disposition: form-data; name=" +
                         written + u"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + u16string(value) + u"\r\n--B--\r\n";
  FUZZ_CHECK(LookupField(text, name, upcase) == value);
}

void CheckField(u16string_view text, u16string_view name, Upcase upcase) {
  const u16string key = FieldKey(name);
  FUZZ_CHECK(key == u"form-data; name=\"" + u16string(name) + u"\"\r\n\r\n");
  const std::size_t at = SlowFind(FoldUnits(text, upcase), FoldUnits(key, upcase));
  const std::size_t lineEnd = at == npos ? npos : text.find(u"\r\n", at + key.size());
  try {
    const u16string value = LookupField(text, name, upcase);
    if (at == npos) {
      const std::optional<u16string_view> inPlace = FieldValueOf(text, name, upcase);
      FUZZ_CHECK(value == inPlace.value_or(u16string_view()));
      if (inPlace) CheckNamedPart(text, name, upcase, *inPlace);
    } else {
      FUZZ_CHECK(lineEnd != npos);
      FUZZ_CHECK(value == text.substr(at + key.size(), lineEnd - at - key.size()));
      FUZZ_CHECK(value.find(u"\r\n") == npos);
    }
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == portable::kInvalidArgument);
    FUZZ_CHECK(at == npos || lineEnd == npos);  // without the key, a named part whose value has no CR LF after it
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
  CheckClientShapes(name, text.substr(0, std::min<std::size_t>(text.size(), 32)), upcase);
  if (in.Bit(flags, 2)) {
    for (const u16string& present : NamesIn(text)) CheckField(text, present, upcase);
  }
}

}  // namespace upload::fuzz
