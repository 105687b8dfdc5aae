// A file opened for writing, closed on every way out; each failure raises its file error.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "ownership.h"

namespace comframe {

class OutputFile {
 public:
  // Creates the file, or empties it when it exists.
  explicit OutputFile(const std::wstring& path);
  explicit OutputFile(HANDLE opened) : handle_(opened) {}  // takes over a file opened for writing

  void Write(std::string_view bytes);
  void Close();

 private:
  UniqueFile handle_;
};

// A new empty file of a name of its own in `folder` (which ends in a backslash): `prefix`, eight hex
// digits, ".tmp". Taken with CREATE_NEW and open for writing, so that no other file is ever reused;
// its path is left in `path`.
HANDLE CreateNewFileIn(const std::wstring& folder, const wchar_t* prefix, std::wstring& path);

}  // namespace comframe
