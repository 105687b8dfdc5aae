// Variant conversions as automation does them, raising the standard errors.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace comframe {

// A text string unchanged, Empty as the empty text, a number as its decimal text. Null raises
// the invalid-use-of-Null error, a value without a text form the type-mismatch error.
std::u16string TextOf(const VARIANT& value);

// As automation converts a Variant to a Boolean (a number is true when it is not 0).
bool BooleanOf(const VARIANT& value);

// The value that a Variant refers to, through any number of references.
const VARIANT& Dereferenced(const VARIANT& value);

bool IsMissing(const VARIANT* value);  // an optional argument left out

// Assigns a text to a by-reference Variant argument as automation assigns to one: a caller's
// variable that it refers to receives the text, converted to the variable's own type (a
// conversion that fails raises its error and leaves the variable as it was).
void AssignText(VARIANT* holder, std::u16string_view text);

}  // namespace comframe
