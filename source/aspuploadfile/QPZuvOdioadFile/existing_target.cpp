#include "existing_target.h"

namespace qpupload {

namespace {

// Up to 10 tries, about 0.4 s in all: long enough for another upload to close its file, short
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

bool NamesOtherFile(const std::u16string& path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  const std::u16string asked = separator == std::u16string::npos ? path : path.substr(separator + 1);
  // The search matches a long name and a short alias alike, and reports the long one.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(reinterpret_cast<const wchar_t*>(path.c_str()), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return CompareStringOrdinal(found.cFileName, -1, reinterpret_cast<const wchar_t*>(asked.c_str()),
                              static_cast<int>(asked.size()), TRUE) != CSTR_EQUAL;
}

DWORD MoveOverTarget(const wchar_t* from, const wchar_t* to) {
  DWORD pause = 1;
  for (int retry = 0;; ++retry) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    const DWORD code = GetLastError();
    if (retry == kMoveRetries || !HeldByAnother(code, to)) return code;
    Sleep(pause);
    pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
  }
}

}  // namespace qpupload
