/*
 * Matches field names by an ordinal comparison that ignores letter case; names of different
 * lengths are told apart without it.
 */
#include "form_data.h"

#include <windows.h>

namespace qpform {

bool SameName(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                              reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace qpform
