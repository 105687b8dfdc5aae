#include "store.h"

#include <windows.h>

#include "comframe/error.h"

namespace qpupload {

namespace {

// The file errors of automation for the file system's failures.
std::int32_t FileErrorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return comframe::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return comframe::kPathNotFound;  // the target's directory is not there
    case ERROR_TOO_MANY_OPEN_FILES: return comframe::kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return comframe::kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return comframe::kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return comframe::kBadFileNameOrNumber;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC: return comframe::kDeviceIoError;
    default: return comframe::kPathFileAccessError;
  }
}

[[noreturn]] void RaiseFileError(DWORD code) { comframe::Raise(FileErrorOf(code)); }

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::u16string DirectoryOf(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return u".";
  return path.substr(0, slash + 1);
}

// A new empty file in the target's directory, deleted again unless it is kept.
class NewFile {
 public:
  explicit NewFile(const std::u16string& directory) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(Wide(directory), L"qpu", 0, name)) RaiseFileError(GetLastError());
    path_ = name;
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (!kept_) DeleteFileW(path_.c_str());
  }

  void Write(std::string_view bytes) {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) RaiseFileError(GetLastError());
    DWORD failure = ERROR_SUCCESS;
    while (!bytes.empty() && failure == ERROR_SUCCESS) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(bytes.size());
      if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
        failure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
      bytes.remove_prefix(written);
    }
    if (!CloseHandle(file) && failure == ERROR_SUCCESS) failure = GetLastError();
    if (failure != ERROR_SUCCESS) RaiseFileError(failure);
  }

  // A read-only target is refused as Windows refuses to replace it (Wine would replace it).
  void MoveOver(const std::u16string& target) {
    DWORD attributes = GetFileAttributesW(Wide(target));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      RaiseFileError(ERROR_ACCESS_DENIED);
    if (!MoveFileExW(path_.c_str(), Wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      RaiseFileError(GetLastError());
    kept_ = true;
  }

 private:
  std::wstring path_;
  bool kept_ = false;
};

}  // namespace

void StoreReplacing(const std::u16string& target, std::string_view bytes) {
  // Windows refuses a path of MAX_PATH units or more unless a program opts in to long paths, and so
  // do many tools that later handle the file; Wine would store it. Refused before anything is made.
  if (target.size() >= MAX_PATH) RaiseFileError(ERROR_FILENAME_EXCED_RANGE);
  NewFile file(DirectoryOf(target));
  file.Write(bytes);
  file.MoveOver(target);
}

}  // namespace qpupload
