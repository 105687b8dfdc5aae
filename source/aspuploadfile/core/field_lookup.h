// Reading an ordinary form field (not a file) straight from the request text, by its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace upload {

// The part header that ends just before a browser's plain field's value:
// form-data; name="NAME" CR LF CR LF. A file field (with ; filename=...) or a part with more header
// lines after the name never matches it.
std::u16string FieldKey(std::u16string_view name);

// The first line of a field's value, up to its first CR LF (a bare LF stays in it); the value keeps
// its own case. The key's first occurrence, matched in any letter case (as folded by `upcase`), wins
// as it always has, even inside an earlier value or file content. Without one, the field is the first
// part whose Content-Disposition has a name parameter (quoted or bare, anywhere on the line) that
// folds to the same name, whatever other header lines the part has, and which has no filename or
// filename* parameter; its value starts after the blank line that ends the part's headers. Parts are
// found after the body's delimiter lines. Empty when there is no such field. Raises kInvalidArgument
// when no CR LF follows the value.
std::u16string LookupField(std::u16string_view requestText, std::u16string_view name, Upcase upcase);

// The same value in place in the request text; nothing when there is no such part.
std::optional<std::u16string_view> FieldValueOf(std::u16string_view requestText, std::u16string_view name,
                                                Upcase upcase);

}  // namespace upload
