// Pages run in worker processes of their own, as IIS runs them in its worker processes: a script
// engine that crashes (Wine's VBScript does on some ordinary lines) ends one worker and costs one
// request, never the host; a page past its time whose engine cannot be stopped is ended with its
// worker. Each worker runs one page at a time on its own apartment; pages run side by side up to
// the number of workers. A worker that ended is started again for the next page.
//
// The host and a worker talk over a named pipe: the host sends a page's request, the worker sends
// back any new Server.ScriptTimeout of the running page, then the page's answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http.h"
#include "page.h"

namespace asphost {

class PageWorkers {
 public:
  // `program`: asphost.exe, started as `asphost page-worker PIPE` for each worker.
  PageWorkers(std::wstring program, int count, unsigned scriptSeconds);
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;
  ~PageWorkers();

  // Runs the page on a free worker, waiting for one while all are busy; any thread. `runsFor`
  // hears how many seconds from now the page may still take, whenever that changes.
  HttpResponse Run(const PageCall& call, const std::function<void(unsigned seconds)>& runsFor);

 private:
  struct Worker;
  Worker& TakeFree();
  void Release(Worker& worker);

  std::wstring program_;
  unsigned scriptSeconds_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Worker>> workers_;
  void* job_ = nullptr;  // the workers end with the host
};

// The worker's side: serves the pages that the host sends over PIPE until the host goes. Returns the
// process's exit code.
int ServePagesFromPipe(const std::wstring& pipeName);

// The seconds a worker is given beyond its page's script timeout before it is ended from outside.
constexpr unsigned kWorkerMarginSeconds = 5;

}  // namespace asphost
