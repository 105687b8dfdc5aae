/*
 * Keeps each content in a file of its own, named in later calls by the index that Open returns.
 * Discarding leaves the entry in place, so the other indexes stay valid. The destructor discards
 * them all, deleting just the files still owned.
 */
#include "temp_files.h"

#include "comframe/file_errors.h"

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
  for (std::size_t content = 0; content < entries_.size(); ++content) Discard(content);
}

std::size_t TempFileStore::Open() {
  Entry& entry = entries_.emplace_back();
  entry.file.emplace(comframe::CreateNewFileIn(folder_, kTemporaryPrefix, entry.path));
  // Set once the file exists: when creation raises, the entry stays behind unowned, and nothing is
  // deleted for it.
  entry.owned = true;
  return entries_.size() - 1;
}

void TempFileStore::Write(std::size_t content, std::string_view bytes) { entries_.at(content).file->Write(bytes); }

void TempFileStore::Close(std::size_t content) {
  std::optional<comframe::OutputFile>& file = entries_.at(content).file;
  // Moved out first, so that the entry holds no file even when closing raises.
  comframe::OutputFile closing = std::move(*file);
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
