// Variant conversions as automation does them, raising the standard errors.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <string_view>

#include "ownership.h"
#include "raise.h"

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

// The bytes of a Variant that holds a one-dimensional array of bytes (a BinaryRead's answer),
// through any references: all its elements, whatever its lower bound. Empty gives none (a host may
// answer a read of nothing with it); any other value, and an array of other dimensions, raises the
// type-mismatch error.
std::string_view BytesOf(const VARIANT& value);

// Calls `visit` with each element of a one-dimensional array of Variants (a script's array of
// texts), from its lower bound to its upper one; a missing array has none.
template <class Visit>
void ForEachElement(SAFEARRAY* const* array, Visit visit) {
  if (!array || !*array) return;
  LONG lower = 0, upper = -1;
  Check(SafeArrayGetLBound(*array, 1, &lower));
  Check(SafeArrayGetUBound(*array, 1, &upper));
  for (LONG at = lower; at <= upper; ++at) {
    Variant item;
    Check(SafeArrayGetElement(*array, &at, item.Get()));
    visit(*item.Get());
  }
}

}  // namespace comframe
