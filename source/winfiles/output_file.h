// A file opened for writing, closed on every way out; each failure raises its file error.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "comframe/ownership.h"
#include "made_file.h"

namespace winfiles {

class OutputFile {
 public:
  // Creates the file, or empties it when it exists.
  explicit OutputFile(const std::wstring& path);
  explicit OutputFile(comframe::UniqueFile opened) : handle_(std::move(opened)) {}  // a file opened for writing

  void Write(std::string_view bytes);
  void Close();
  HANDLE Handle() const { return handle_.Get(); }

 private:
  comframe::UniqueFile handle_;
};

// Writes all the bytes to the file open for writing; raises the file errors.
void WriteAll(HANDLE file, std::string_view bytes);

// A new empty file of a name of its own in `folder` (which ends in a backslash): `prefix`, eight hex
// digits, ".tmp". Taken with CREATE_NEW and open for writing, so that no other file is ever reused.
// `access` adds to writing (DELETE: to name it by its handle, and to remove it through it).
MadeFile CreateNewFileIn(const std::wstring& folder, const wchar_t* prefix, DWORD access = 0);

}  // namespace winfiles
