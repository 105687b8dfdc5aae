// Moving a finished file to its name while others may hold that name open for a moment.
#pragma once

#include <windows.h>

namespace winfiles {

// MoveFileExW with `flags`; 0, or the system's error code. While another process holds the target
// open for a moment (another save of the same name moving its own file in, a reader), which the
// system answers with a sharing, lock or access error, the move is tried again for a short,
// bounded while (about 0.4 s).
DWORD MoveRetryingWhileHeld(const wchar_t* from, const wchar_t* to, DWORD flags);

}  // namespace winfiles
