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

}  // namespace comframe
