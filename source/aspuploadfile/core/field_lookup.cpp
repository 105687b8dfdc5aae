#include "core/field_lookup.h"

#include "comframe/error.h"

namespace upload {
namespace {

// The first position at which the folded text holds the folded key. The text is folded a window at
// a time into one small buffer rather than into a copy of its whole length; each window reaches
// key.size() - 1 units into the next, so a key across the seam is found in the window it starts in.
std::size_t FindFolded(std::u16string_view text, std::u16string_view key, Upcase upcase) {
  constexpr std::size_t kWindow = 32768;
  std::u16string folded;
  for (std::size_t start = 0; start < text.size(); start += kWindow) {
    folded.assign(text.substr(start, kWindow + key.size() - 1));
    upcase(folded.data(), folded.size());
    const std::size_t at = folded.find(key);
    if (at != std::u16string::npos) return start + at;
  }
  return std::u16string_view::npos;
}

}  // namespace

std::u16string FieldKey(std::u16string_view name) {
  std::u16string key(u"form-data; name=\"");
  key += name;
  key += u"\"\r\n\r\n";
  return key;
}

std::u16string LookupField(std::u16string_view requestText, std::u16string_view name, Upcase upcase) {
  return std::u16string(FieldValueOf(requestText, name, upcase).value_or(std::u16string_view()));
}

std::optional<std::u16string_view> FieldValueOf(std::u16string_view requestText, std::u16string_view name,
                                                Upcase upcase) {
  // Folding keeps every unit in place, so a position in the folded text is one in the original.
  const std::u16string key = Upcased(FieldKey(name), upcase);
  const std::size_t at = FindFolded(requestText, key, upcase);
  if (at == std::u16string_view::npos) return std::nullopt;
  const std::size_t valueStart = at + key.size();
  const std::size_t valueEnd = requestText.find(u"\r\n", valueStart);
  if (valueEnd == std::u16string_view::npos) comframe::Raise(comframe::kInvalidArgument);
  return requestText.substr(valueStart, valueEnd - valueStart);
}

}  // namespace upload
