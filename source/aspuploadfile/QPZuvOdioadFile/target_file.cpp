#include "target_file.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "comframe/wide.h"
#include "portable/error.h"
#include "winfiles/file_errors.h"
#include "winfiles/file_move.h"
#include "winfiles/long_name.h"
#include "winfiles/output_file.h"

namespace qpupload {

namespace {

using winfiles::RaiseFileError;

// The folder that holds the target, ending in its separator: "." for a bare name.
std::u16string FolderHolding(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string::npos) return u".\\";
  return path.substr(0, slash + 1);
}

bool IsTaken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// Answers the file system's code for a rename through the handle that never replaces a file.
DWORD RenameByHandle(HANDLE file, const std::u16string& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), reinterpret_cast<char16_t*>(rename->FileName));
  if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) return 0;
  return GetLastError();
}

// A new empty file in the target's directory, open for writing with the right to rename and remove
// it; removed again (through its handle while it is open) unless it got the target's name. Its
// name is made here and taken with CREATE_NEW: one open.
class NewFile {
 public:
  explicit NewFile(const std::u16string& directory)
      : file_(winfiles::CreateNewFileIn(comframe::Wide(directory), L"qpu", DELETE)) {}

  void Write(std::string_view bytes) { file_.Write(bytes); }

  // Gives the written file the target's name unless a file has it; false when one has.
  bool TakeFreeName(const std::u16string& target) {
    DWORD code = RenameByHandle(file_.Handle(), target);
    if (code == 0) {
      file_.Keep();
      file_.Close();
      return true;
    }
    if (IsTaken(code)) return false;
    // A file system or system that cannot rename through a handle (or not by this form of the
    // path): one move by name, never replacing, which also gives the failure its true cause.
    file_.Close();
    code = MoveFileExW(file_.Path().c_str(), comframe::Wide(target).c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    if (IsTaken(code)) return false;
    if (code) RaiseFileError(code);
    file_.Keep();
    return true;
  }

  // A read-only target is refused as Windows refuses to replace it (Wine would replace it).
  void MoveOver(const std::u16string& target) {
    if (file_.IsOpen()) file_.Close();
    DWORD attributes = GetFileAttributesW(comframe::Wide(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      RaiseFileError(ERROR_ACCESS_DENIED);
    if (DWORD code = winfiles::MoveRetryingWhileHeld(file_.Path().c_str(), comframe::Wide(target).c_str(),
                                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      RaiseFileError(code);
    file_.Keep();
  }

 private:
  winfiles::MadeFile file_;
};

}  // namespace

void StoreReplacing(const std::u16string& target, std::string_view bytes) {
  winfiles::RequireShorterThanMaxPath(target.size());
  NewFile file(FolderHolding(target));
  file.Write(bytes);
  if (file.TakeFreeName(target)) return;
  // The target exists, or an alias of another file's name was asked for.
  if (winfiles::NamesOtherFile(target)) portable::Raise(portable::kFileAlreadyExists);
  file.MoveOver(target);
}

}  // namespace qpupload
