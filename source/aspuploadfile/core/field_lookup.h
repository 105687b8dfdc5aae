// Reading an ordinary form field (not a file) straight from the request text, by its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace upload {

// The part header that ends just before a plain field's value:
// form-data; name="NAME" CR LF CR LF. A file field (with ; filename=...) or a part with more header
// lines after the name never matches it.
std::u16string FieldKey(std::u16string_view name);

// The first line of the value of the first part whose key matches `name` in any letter case (as folded
// by `upcase`); the value keeps its own case. Empty when there is no such part. The first occurrence
// of the key wins, even inside an earlier value or file content. Raises kInvalidArgument when no
// CR LF follows the value.
std::u16string LookupField(std::u16string_view requestText, std::u16string_view name, Upcase upcase);

// The same value in place in the request text; nothing when there is no such part.
std::optional<std::u16string_view> FieldValueOf(std::u16string_view requestText, std::u16string_view name,
                                                Upcase upcase);

}  // namespace upload
