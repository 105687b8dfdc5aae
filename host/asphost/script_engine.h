// Runs VBScript or JScript in the Windows script engines, with named objects visible to the script, and
// reports the first error the engine raised.
#pragma once

#include <windows.h>
#include <oaidl.h>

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

// Throws comframe::Error when the engine itself cannot be started.
std::optional<ScriptFailure> RunScript(ScriptLanguage language, std::wstring_view script, const ScriptItems& items);

}  // namespace asphost
