/*
 * Streams each content into a newly created file of its own and clears out old leftovers of the
 * same naming. Open answers an index into the store's vector, which Write, Close, Discard and
 * HandOver then take. Entries are never erased, so an index stays good for the store's life, and
 * at() throws for one that Open never gave.
 */
#include "temp_files.h"

#include <cstdint>

#include "comframe/ownership.h"
#include "core/form_names.h"
#include "winfiles/file_errors.h"

namespace qpform {

using winfiles::RaiseFileError;

std::wstring SystemTempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // A length above MAX_PATH is the size the call wanted, with the buffer left unfilled.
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
  // A file that can't be deleted counts towards the 64 listed, not towards the 4 removed.
  for (int listed = 0; listed < kMostListedPerRead && removed < kMostRemovedPerRead; ++listed) {
    const std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));
    // The day is added to the write time, since subtracting a future write time from now would
    // wrap round and look old.
    const bool stale = !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) &&
                       form::IsTemporaryFileName(name, reinterpret_cast<const char16_t*>(kTemporaryPrefix)) &&
                       TicksOf(found.ftLastWriteTime) + kOneDay < TicksOf(now);
    if (stale && DeleteFileW((folder + found.cFileName).c_str())) ++removed;
    if (!FindNextFileW(search.Get(), &found)) break;
  }
}

std::size_t TempFileStore::Open() {
  files_.push_back(winfiles::CreateNewFileIn(folder_, kTemporaryPrefix));
  return files_.size() - 1;
}

void TempFileStore::Write(std::size_t content, std::string_view bytes) { files_.at(content).Write(bytes); }

void TempFileStore::Close(std::size_t content) { files_.at(content).Close(); }

void TempFileStore::Discard(std::size_t content) { files_.at(content).Remove(); }

winfiles::MadeFile TempFileStore::HandOver(std::size_t content) { return std::move(files_.at(content)); }

}  // namespace qpform
