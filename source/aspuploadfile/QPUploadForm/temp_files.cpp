#include "temp_files.h"

#include <cwchar>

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

HANDLE CreateNewFileIn(const std::wstring& folder, std::wstring& path) {
  DWORD seed = GetTickCount() ^ (GetCurrentThreadId() << 16) ^ static_cast<DWORD>(reinterpret_cast<UINT_PTR>(&path));
  for (DWORD attempt = 0;; ++attempt) {
    wchar_t name[20];
    swprintf(name, 20, L"qpf%08lx.tmp", static_cast<unsigned long>(seed + attempt * 7919));
    path = folder + name;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    DWORD code = GetLastError();
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 0xFFFF) RaiseFileError(code);
  }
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
  entry.handle = CreateNewFileIn(folder_, entry.path);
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

std::wstring TempFileStore::HandOver(std::size_t content) {
  Entry& entry = entries_.at(content);
  entry.owned = false;
  return entry.path;
}

}  // namespace qpform
