#include "made_file.h"

#include <utility>

#include "file_errors.h"
#include "output_file.h"

namespace winfiles {

MadeFile::MadeFile(std::wstring path, HANDLE opened, bool removableByHandle)
    : path_(std::move(path)), handle_(opened), owned_(true), removableByHandle_(removableByHandle) {}

MadeFile::MadeFile(MadeFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::move(other.handle_)),
      owned_(std::exchange(other.owned_, false)),
      removableByHandle_(other.removableByHandle_) {}

MadeFile& MadeFile::operator=(MadeFile&& other) noexcept {
  if (this == &other) return *this;
  Remove();
  path_ = std::move(other.path_);
  handle_ = std::move(other.handle_);
  owned_ = std::exchange(other.owned_, false);
  removableByHandle_ = other.removableByHandle_;
  return *this;
}

void MadeFile::Write(std::string_view bytes) { WriteAll(handle_.Get(), bytes); }

void MadeFile::Close() {
  if (!CloseHandle(handle_.Detach())) RaiseFileError(GetLastError());
}

void MadeFile::Remove() noexcept {
  if (!owned_) {
    handle_.Reset();
    return;
  }
  owned_ = false;
  // A removal on a way out reports nothing: the call fails with its own error already, or the file
  // was never handed on; one left behind is a temporary name of its own that nothing refers to.
  if (handle_ && removableByHandle_) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(handle_.Get(), FileDispositionInfo, &remove, sizeof(remove));
    handle_.Reset();
    return;
  }
  handle_.Reset();  // closed first: an open file is not removed
  DeleteFileW(path_.c_str());
}

}  // namespace winfiles
