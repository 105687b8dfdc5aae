/*
 * Holds the pairs as a plain list in the order given, so one name may occur several times, and
 * each lookup scans the whole list. ParseQuery fills such a list from a raw query string.
 */
#include "name_values.h"

#include <algorithm>

#include "text.h"
#include "url_path.h"

namespace asphost {

void NameValues::Add(std::wstring name, std::wstring value) { entries_.emplace_back(std::move(name), std::move(value)); }

void NameValues::Set(const std::wstring& name, std::wstring value) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const auto& entry) { return SameIgnoringCase(entry.first, name); }),
                 entries_.end());
  Add(name, std::move(value));
}

std::optional<std::wstring> NameValues::Find(std::wstring_view name) const {
  std::optional<std::wstring> found;
  for (const auto& [known, value] : entries_) {
    if (!SameIgnoringCase(known, name)) continue;
    // An empty value still counts: a=1&A=2 looked up as "a" gives "1, 2", and a=&a=2 gives ", 2".
    found = found ? *found + L", " + value : value;
  }
  return found;
}

NameValues ParseQuery(std::string_view query, UINT codePage) {
  NameValues values;
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    // The split comes before decoding, so %26 and %3D stay inside their side. Only the first =
    // counts: a=b=c gives b=c.
    std::size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    values.Add(Widen(PercentDecode(name, true), codePage), Widen(PercentDecode(value, true), codePage));
  }
  return values;
}

}  // namespace asphost
