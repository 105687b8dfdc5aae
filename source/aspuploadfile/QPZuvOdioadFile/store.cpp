#include "store.h"

#include <windows.h>

#include <optional>

#include "portable/error.h"
#include "comframe/file_errors.h"
#include "comframe/long_name.h"
#include "comframe/output_file.h"
#include "existing_target.h"

namespace qpupload {

namespace {

using comframe::RaiseFileError;

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::u16string DirectoryOf(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return u".\\";
  return path.substr(0, slash + 1);
}

// A new empty file in the target's directory, open for writing, deleted again unless it is kept.
// Its name is made here and taken with CREATE_NEW: one open, where a system temporary name would
// cost a create, a close and a second open.
class NewFile {
 public:
  explicit NewFile(const std::u16string& directory) {
    file_.emplace(comframe::CreateNewFileIn(Wide(directory), L"qpu", path_));
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    file_.reset();
    if (!kept_) DeleteFileW(path_.c_str());
  }

  void Write(std::string_view bytes) {
    file_->Write(bytes);
    file_->Close();
  }

  // A read-only target is refused as Windows refuses to replace it (Wine would replace it).
  void MoveOver(const std::u16string& target) {
    DWORD attributes = GetFileAttributesW(Wide(target));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      RaiseFileError(ERROR_ACCESS_DENIED);
    if (DWORD code = MoveOverTarget(path_.c_str(), Wide(target))) RaiseFileError(code);
    kept_ = true;
  }

 private:
  std::wstring path_;
  std::optional<comframe::OutputFile> file_;
  bool kept_ = false;
};

// A target that did not exist is made in place with one open; a failed write removes it again
// through its own handle, so that nothing partial stays and no other writer's file is touched.
// Answers false when the target exists.
bool StoreNew(const std::u16string& target, std::string_view bytes) {
  HANDLE handle = CreateFileW(Wide(target), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    RaiseFileError(code);
  }
  comframe::OutputFile file(handle);
  try {
    file.Write(bytes);
  } catch (...) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof(remove));
    throw;
  }
  file.Close();
  return true;
}

}  // namespace

void StoreReplacing(const std::u16string& target, std::string_view bytes) {
  // Windows refuses a path of MAX_PATH units or more unless a program opts in to long paths, and so
  // do many tools that later handle the file; Wine would store it. Refused before anything is made.
  if (target.size() >= MAX_PATH) RaiseFileError(ERROR_FILENAME_EXCED_RANGE);
  if (StoreNew(target, bytes)) return;
  // The target exists, or an alias of another file's name was asked for.
  if (comframe::NamesOtherFile(target)) portable::Raise(portable::kFileAlreadyExists);
  NewFile file(DirectoryOf(target));
  file.Write(bytes);
  file.MoveOver(target);
}

}  // namespace qpupload
