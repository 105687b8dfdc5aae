#include "temp_files.h"

#include <cstdint>

#include "winfiles/file_errors.h"
#include "comframe/ownership.h"
#include "core/form_names.h"

namespace qpform {

using winfiles::RaiseFileError;

std::wstring SystemTempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) RaiseFileError(ERROR_PATH_NOT_FOUND);
  std::wstring folder(buffer, length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder;
}

namespace {

constexpr int kMostRemovedPerRead = 4;
constexpr int kMostListedPerRead = 64;
constexpr std::uint64_t kOneDay = 24ull * 60 * 60 * 10'000'000;  // in FILETIME's 100 ns

std::uint64_t TicksOf(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::wstring& folder) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  WIN32_FIND_DATAW found;
  comframe::UniqueFind search(FindFirstFileW((folder + kTemporaryPrefix + L"*.tmp").c_str(), &found));
  if (!search) return;
  int removed = 0;
  for (int listed = 0; listed < kMostListedPerRead && removed < kMostRemovedPerRead; ++listed) {
    const std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));
    const bool stale = !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) &&
                       form::IsTemporaryFileName(name, reinterpret_cast<const char16_t*>(kTemporaryPrefix)) &&
                       TicksOf(found.ftLastWriteTime) + kOneDay < TicksOf(now);
    if (stale && DeleteFileW((folder + found.cFileName).c_str())) ++removed;
    if (!FindNextFileW(search.Get(), &found)) break;
  }
}

TempFileStore::~TempFileStore() {
  for (std::size_t content = 0; content < entries_.size(); ++content) Discard(content);
}

std::size_t TempFileStore::Open() {
  Entry& entry = entries_.emplace_back();
  entry.file.emplace(winfiles::CreateNewFileIn(folder_, kTemporaryPrefix, entry.path));
  entry.owned = true;
  return entries_.size() - 1;
}

void TempFileStore::Write(std::size_t content, std::string_view bytes) { entries_.at(content).file->Write(bytes); }

void TempFileStore::Close(std::size_t content) {
  std::optional<winfiles::OutputFile>& file = entries_.at(content).file;
  winfiles::OutputFile closing = std::move(*file);
  file.reset();
  closing.Close();
}

void TempFileStore::Discard(std::size_t content) {
  Entry& entry = entries_.at(content);
  entry.file.reset();  // closed first: an open file is not removed
  if (entry.owned) DeleteFileW(entry.path.c_str());
  entry.owned = false;
}

void TempFileStore::HandOver(std::size_t content) { entries_.at(content).owned = false; }

}  // namespace qpform
