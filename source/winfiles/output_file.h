// A file opened for writing, closed on every way out; each failure raises its file error.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "comframe/ownership.h"

namespace winfiles {

class OutputFile {
 public:
  // Creates the file, or empties it when it exists.
  explicit OutputFile(const std::wstring& path);
  explicit OutputFile(HANDLE opened) : handle_(opened) {}  // takes over a file opened for writing

  void Write(std::string_view bytes);
  void Close();
  HANDLE Handle() const { return handle_.Get(); }

 private:
  comframe::UniqueFile handle_;
};

// A new empty file of a name of its own in `folder` (which ends in a backslash): `prefix`, eight hex
// digits, ".tmp". Taken with CREATE_NEW and open for writing, so that no other file is ever reused;
// its path is left in `path`. `access` adds to writing (DELETE, to name or remove it by its handle).
HANDLE CreateNewFileIn(const std::wstring& folder, const wchar_t* prefix, std::wstring& path, DWORD access = 0);

}  // namespace winfiles
