// A file that the library made: removed on every way out unless kept. While it is open the removal
// goes through its handle where it was opened with the right to (DELETE), so that nothing else can
// take its name in between; once it is closed, by its name.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "comframe/ownership.h"

namespace winfiles {

class MadeFile {
 public:
  MadeFile() = default;
  // Owns the file at `path` from now on; `opened` is its handle, open for writing.
  MadeFile(std::wstring path, HANDLE opened, bool removableByHandle = false);
  MadeFile(MadeFile&& other) noexcept;
  MadeFile& operator=(MadeFile&& other) noexcept;
  ~MadeFile() { Remove(); }

  const std::wstring& Path() const { return path_; }
  HANDLE Handle() const { return handle_.Get(); }
  bool IsOpen() const { return static_cast<bool>(handle_); }
  bool Owned() const { return owned_; }

  void Write(std::string_view bytes);  // raises the file errors
  // Closes the handle; a failed close raises its file error, and the file is still removed by name.
  void Close();
  // The file stays from now on: it got the name it was made for, or another owner took it.
  void Keep() { owned_ = false; }
  // Removes the file now, unless it was kept.
  void Remove() noexcept;

 private:
  std::wstring path_;
  comframe::UniqueFile handle_;
  bool owned_ = false;
  bool removableByHandle_ = false;
};

}  // namespace winfiles
