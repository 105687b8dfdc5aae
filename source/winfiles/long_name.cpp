#include "long_name.h"

#include <windows.h>

#include "comframe/ownership.h"

namespace winfiles {

bool NamesOtherFile(const std::u16string& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  const std::u16string asked = separator == std::u16string::npos ? path : path.substr(separator + 1);
  // The search matches a long name and a short alias alike, and reports the long one.
  WIN32_FIND_DATAW found;
  if (!comframe::UniqueFind(FindFirstFileW(reinterpret_cast<const wchar_t*>(path.c_str()), &found))) return false;
  return CompareStringOrdinal(found.cFileName, -1, reinterpret_cast<const wchar_t*>(asked.c_str()),
                              static_cast<int>(asked.size()), TRUE) != CSTR_EQUAL;
}

}  // namespace winfiles
