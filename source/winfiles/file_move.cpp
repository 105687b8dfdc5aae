#include "file_move.h"

namespace winfiles {

namespace {

// Up to 10 tries, about 0.4 s in all: long enough for another writer to close its file, short
// enough that a page waits no longer than that for a target that stays held.
constexpr int kMoveRetries = 9;
constexpr DWORD kLongestPause = 100;

bool HeldByAnother(DWORD code, const wchar_t* target) {
  if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION && code != ERROR_ACCESS_DENIED) return false;
  // A directory refuses the move for good.
  const DWORD attributes = GetFileAttributesW(target);
  return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

DWORD MoveRetryingWhileHeld(const wchar_t* from, const wchar_t* to, DWORD flags) {
  DWORD pause = 1;
  for (int retry = 0;; ++retry) {
    if (MoveFileExW(from, to, flags)) return 0;
    const DWORD code = GetLastError();
    if (retry == kMoveRetries || !HeldByAnother(code, to)) return code;
    Sleep(pause);
    pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
  }
}

}  // namespace winfiles
