#include "output_file.h"

#include "file_errors.h"

namespace comframe {

OutputFile::OutputFile(const std::wstring& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
  if (!handle_) RaiseFileError(GetLastError());
}

void OutputFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      RaiseFileError(GetLastError());
    if (written == 0) RaiseFileError(ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
}

void OutputFile::Close() {
  // Detached first, so that the destructor has no handle left to close again, even when this
  // raises.
  if (!CloseHandle(handle_.Detach())) RaiseFileError(GetLastError());
}

}  // namespace comframe
