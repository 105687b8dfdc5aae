#include "core/field_lookup.h"

#include "comframe/error.h"

namespace upload {

std::u16string FieldKey(std::u16string_view name) {
  std::u16string key(u"form-data; name=\"");
  key += name;
  key += u"\"\r\n\r\n";
  return key;
}

std::u16string LookupField(std::u16string_view requestText, std::u16string_view name, Upcase upcase) {
  // Folding keeps every unit in place, so a position in the folded copy is one in the original.
  const std::u16string key = Upcased(FieldKey(name), upcase);
  const std::size_t at = std::u16string_view(Upcased(requestText, upcase)).find(key);
  if (at == std::u16string_view::npos) return {};
  const std::size_t valueStart = at + key.size();
  const std::size_t valueEnd = requestText.find(u"\r\n", valueStart);
  if (valueEnd == std::u16string_view::npos) comframe::Raise(comframe::kInvalidArgument);
  return std::u16string(requestText.substr(valueStart, valueEnd - valueStart));
}

}  // namespace upload
