#include "store.h"

#include <windows.h>

#include "comframe/file_errors.h"
#include "comframe/output_file.h"

namespace qpupload {

namespace {

using comframe::RaiseFileError;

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
    comframe::OutputFile file(path_);
    file.Write(bytes);
    file.Close();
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
  NewFile file(DirectoryOf(target));
  file.Write(bytes);
  file.MoveOver(target);
}

}  // namespace qpupload
