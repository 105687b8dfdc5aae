// Runs VBScript or JScript in the Windows script engines, with named objects visible to the script, and
// reports the first error the engine raised.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comframe/ownership.h"
#include "page_compiler.h"

namespace asphost {

struct ScriptFailure {
  HRESULT code = S_OK;
  std::wstring source;
  std::wstring description;
  unsigned long line = 0;  // of the script, from 0
};

using ScriptItems = std::vector<std::pair<std::wstring, comframe::ComPtr<IDispatch>>>;

// What an exception from IDispatch::Invoke tells, taking its texts; `fallback` when it has no code.
ScriptFailure TakeException(EXCEPINFO& exception, HRESULT fallback);

// A page's time to run (Server.ScriptTimeout), counted from when its script starts. The page may
// set it while it runs; another thread watches it.
class ScriptClock {
 public:
  // `changed` hears each new value, `stuck` is called from the watching thread when an engine past
  // its time cannot be stopped: it answers for the page and ends the process.
  ScriptClock(unsigned seconds, std::function<void(unsigned)> changed, std::function<void()> stuck)
      : seconds_(seconds), changed_(std::move(changed)), stuck_(std::move(stuck)) {}

  unsigned Seconds() const;
  void SetSeconds(unsigned seconds);

 private:
  friend class ScriptWatch;
  mutable std::mutex lock_;
  std::condition_variable turned_;
  unsigned seconds_;
  std::function<void(unsigned)> changed_;
  std::function<void()> stuck_;
};

// Throws portable::Error when the engine itself cannot be started. `timedOut` is set when the
// script was stopped for running past the clock's time.
std::optional<ScriptFailure> RunScript(ScriptLanguage language, std::wstring_view script, const ScriptItems& items,
                                       ScriptClock& clock, bool& timedOut);

}  // namespace asphost
