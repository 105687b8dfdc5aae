#include "save.h"

#include <windows.h>

#include <optional>

#include "comframe/ownership.h"
#include "comframe/wide.h"
#include "core/file_names.h"
#include "core/form_names.h"
#include "temp_files.h"
#include "winfiles/file_errors.h"
#include "winfiles/file_move.h"
#include "winfiles/long_name.h"

namespace qpform {

using winfiles::RaiseFileError;

namespace {

enum class Existing { None, SameName, OtherLongName, ReadOnly, Directory };

// What lies at the path now.
Existing Inspect(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return Existing::None;
  if (winfiles::NamesOtherFile(path)) return Existing::OtherLongName;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Existing::Directory;
  if (attributes & FILE_ATTRIBUTE_READONLY) return Existing::ReadOnly;
  return Existing::SameName;
}

bool IsTaken(DWORD code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

// One step, never replacing unless asked: false when the target appeared in the meantime.
// While another process holds the target for a moment (another save of the name, a reader), the
// move is tried again for a bounded while.
DWORD Move(const std::wstring& from, const std::wstring& target, bool overwrite) {
  DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
  return winfiles::MoveRetryingWhileHeld(from.c_str(), target.c_str(), flags);
}

bool MoveInto(const std::wstring& from, const std::wstring& target, bool overwrite) {
  const DWORD code = Move(from, target, overwrite);
  if (code == 0) return true;
  if (IsTaken(code)) return false;
  RaiseFileError(code);
}

// A copy of the content beside the target, under a new name of its own; removed unless kept.
winfiles::MadeFile CopyBeside(const std::wstring& source, const std::wstring& folder) {
  winfiles::MadeFile copy = winfiles::CreateNewFileIn(folder, kTemporaryPrefix);
  copy.Close();
  if (!CopyFileW(source.c_str(), copy.Path().c_str(), FALSE)) RaiseFileError(GetLastError());
  return copy;
}

void RequireFolder(const std::wstring& folder) {
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) RaiseFileError(ERROR_PATH_NOT_FOUND);
}

// Whether what lies at the target keeps the save from it: a name of another file's, or a file that
// may not be replaced. A directory or read-only file asked to be replaced raises access denied.
bool Blocked(const std::wstring& target, bool overwrite) {
  switch (Inspect(comframe::Utf16(target))) {
    case Existing::None: return false;
    case Existing::OtherLongName: return true;
    case Existing::Directory:
    case Existing::ReadOnly:  // Windows refuses to replace a read-only file (Wine would replace it).
      if (overwrite) RaiseFileError(ERROR_ACCESS_DENIED);
      return true;
    case Existing::SameName: return !overwrite;
  }
  return true;
}

// The temporary file itself moved to the target; nothing when it lies on another volume.
std::optional<Placement> MoveTemporary(StoredContent& content, const std::wstring& target, bool overwrite) {
  const DWORD code = Move(content.Path(), target, overwrite);
  if (code == 0) {
    content.MovedTo(target);
    return Placement::Placed;
  }
  if (IsTaken(code)) return Placement::Taken;
  if (code != ERROR_NOT_SAME_DEVICE) RaiseFileError(code);
  return std::nullopt;
}

// Another volume, or a content saved before: a whole copy beside the target, then one move.
Placement CopyIn(StoredContent& content, const std::wstring& folder, const std::wstring& target, bool overwrite) {
  winfiles::MadeFile copy = CopyBeside(content.Path(), folder);
  if (!MoveInto(copy.Path(), target, overwrite)) return Placement::Taken;
  copy.Keep();
  // The temporary file goes once it is copied. While it cannot (something holds it open), it stays
  // the content's own, for a later save and for the removal at the end.
  if (content.Temporary() && DeleteFileW(content.Path().c_str())) content.MovedTo(target);
  return Placement::Placed;
}

}  // namespace

std::wstring FolderPath(std::u16string_view folder) {
  std::wstring path = comframe::Wide(folder);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path;
}

Placement Place(StoredContent& content, const std::wstring& folder, const std::u16string& name, bool overwrite) {
  const std::wstring target = folder + comframe::Wide(name);
  winfiles::RequireShorterThanMaxPath(target.size());
  RequireFolder(folder);
  if (Blocked(target, overwrite)) return Placement::Taken;
  if (content.Temporary()) {
    if (const std::optional<Placement> moved = MoveTemporary(content, target, overwrite)) return *moved;
  }
  return CopyIn(content, folder, target, overwrite);
}

namespace {

// Marks the numbers of the name's numbered copies that the folder holds now.
void MarkListed(const std::wstring& folder, const std::u16string& name, std::vector<bool>& taken) {
  const std::u16string pattern = form::NumberedNamePattern(name);
  WIN32_FIND_DATAW found;
  comframe::UniqueFind search(FindFirstFileW((folder + comframe::Wide(pattern)).c_str(), &found));
  if (!search) return;
  do {
    const std::u16string_view listed(reinterpret_cast<const char16_t*>(found.cFileName));
    const unsigned number = form::NumberOfNumberedName(name, listed);
    if (number != 0 && number < taken.size()) taken[number] = true;
  } while (FindNextFileW(search.Get(), &found));
}

}  // namespace

std::u16string PlaceNumbered(StoredContent& content, const std::wstring& folder, const std::u16string& name,
                             bool overwrite, unsigned& lastNumber) {
  std::vector<bool> taken;  // filled by the listing, once a guess was taken
  // Overwriting replaces the name itself, whatever was saved before.
  unsigned number = overwrite || lastNumber == 0 ? 1 : lastNumber + 1;
  if (number > kMostNumberedNames || !upload::IsPlainFileName(form::NumberedName(name, number))) number = 1;
  while (number <= kMostNumberedNames) {
    const std::u16string candidate = form::NumberedName(name, number);
    if (!upload::IsPlainFileName(candidate)) break;
    if (Place(content, folder, candidate, overwrite) == Placement::Placed) {
      if (!overwrite) lastNumber = number;
      return candidate;
    }
    if (taken.empty()) {
      taken.assign(kMostNumberedNames + 1, false);
      taken[1] = true;  // a numbered name is only picked beside the name itself
      MarkListed(folder, name, taken);
    }
    taken[number] = true;  // also when another process took it since the listing
    number = 2;
    while (number <= kMostNumberedNames && taken[number]) ++number;
  }
  return {};
}

}  // namespace qpform
