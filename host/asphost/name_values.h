// Named values looked up without regard to letter case: the server variables and the query string
// of a request.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asphost {

class NameValues {
 public:
  void Add(std::wstring name, std::wstring value);
  void Set(const std::wstring& name, std::wstring value);  // in place of every value of `name`
  // Every value given for `name`, joined by ", " as IIS joins them; nothing when there is none.
  std::optional<std::wstring> Find(std::wstring_view name) const;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> entries_;
};

// name=value pairs separated by &, each side URL-decoded and read in `codePage`.
NameValues ParseQuery(std::string_view query, UINT codePage);

}  // namespace asphost
