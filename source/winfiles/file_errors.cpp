#include "file_errors.h"

#include "portable/error.h"

namespace winfiles {

std::int32_t FileErrorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return portable::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: return portable::kPathNotFound;  // the directory is not there
    case ERROR_TOO_MANY_OPEN_FILES: return portable::kTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return portable::kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return portable::kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return portable::kBadFileNameOrNumber;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC: return portable::kDeviceIoError;
    default: return portable::kPathFileAccessError;
  }
}

void RaiseFileError(DWORD code) { portable::Raise(FileErrorOf(code)); }

void RequireShorterThanMaxPath(std::size_t pathLength) {
  if (pathLength >= MAX_PATH) RaiseFileError(ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace winfiles
