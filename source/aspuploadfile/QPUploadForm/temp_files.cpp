#include "temp_files.h"

#include "comframe/file_errors.h"
#include "comframe/raise.h"

namespace qpform {

using comframe::RaiseFileError;

std::wstring SystemTempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) RaiseFileError(ERROR_PATH_NOT_FOUND);
  std::wstring folder(buffer, length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

TempFileStore::~TempFileStore() {
  for (Entry& entry : entries_) {
    if (entry.handle != INVALID_HANDLE_VALUE) CloseHandle(entry.handle);
    if (entry.owned) DeleteFileW(entry.path.c_str());
  }
}

std::size_t TempFileStore::Open() {
  entries_.emplace_back();
  Entry& entry = entries_.back();
  entry.owned = false;  // nothing to remove until the file exists
  entry.handle = comframe::CreateNewFileIn(folder_, kTemporaryPrefix, entry.path);
  entry.owned = true;
  return entries_.size() - 1;
}

void TempFileStore::Write(std::size_t content, std::string_view bytes) {
  Entry& entry = entries_.at(content);
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(entry.handle, bytes.data(), size, &written, nullptr)) RaiseFileError(GetLastError());
    if (written == 0) RaiseFileError(ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
}

void TempFileStore::Close(std::size_t content) {
  Entry& entry = entries_.at(content);
  HANDLE handle = entry.handle;
  entry.handle = INVALID_HANDLE_VALUE;
  if (!CloseHandle(handle)) RaiseFileError(GetLastError());
}

void TempFileStore::Discard(std::size_t content) {
  Entry& entry = entries_.at(content);
  if (entry.handle != INVALID_HANDLE_VALUE) CloseHandle(entry.handle);
  entry.handle = INVALID_HANDLE_VALUE;
  if (entry.owned) DeleteFileW(entry.path.c_str());
  entry.owned = false;
}

void TempFileStore::HandOver(std::size_t content) { entries_.at(content).owned = false; }

}  // namespace qpform
