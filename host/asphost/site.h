// A site directory served over HTTP: its static files by their type, its .asp pages run. Only
// what lies under the directory is reachable.
#pragma once

#include <string>

#include "http.h"

namespace asphost {

class Site {
 public:
  explicit Site(std::wstring root);  // a Windows path; made absolute

  const std::wstring& Root() const { return root_; }
  HttpResponse Answer(const HttpRequest& request) const;

 private:
  std::wstring root_;
};

}  // namespace asphost
