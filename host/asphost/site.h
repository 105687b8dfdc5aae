// A site directory served over HTTP: its static files by their type, its .asp pages run, a
// directory answering with its default.asp or index.html. Only what lies under the directory is
// reachable. Answer may be called from several threads at once; pages run in worker processes.
#pragma once

#include <functional>
#include <string>

#include "http.h"
#include "page_workers.h"

namespace asphost {

class Site {
 public:
  // `root`: a Windows path, made absolute; pages run on `workers`.
  Site(std::wstring root, PageWorkers& workers);

  const std::wstring& Root() const { return root_; }
  // `runsFor` hears how long a page may still take when it sets another Server.ScriptTimeout.
  HttpResponse Answer(const HttpRequest& request, const std::function<void(unsigned seconds)>& runsFor) const;

 private:
  std::wstring root_;
  PageWorkers& workers_;
};

}  // namespace asphost
