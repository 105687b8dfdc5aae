// A site directory served over HTTP: its static files by their type, its .asp pages run, a
// directory answering with its default.asp or index.html. Only what lies under the directory is
// reachable. Answer may be called from several threads at once.
#pragma once

#include <mutex>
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
  mutable std::mutex pages_;
};

}  // namespace asphost
