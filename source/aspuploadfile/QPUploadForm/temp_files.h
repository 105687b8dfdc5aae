// File contents streamed to temporary files of their own, one per file part, in a folder that the
// page may choose. Every file is removed again unless handed over.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/form_reader.h"

namespace qpform {

// The system's temporary folder, ending in a backslash.
std::wstring SystemTempFolder();

// A new empty file in the folder (which ends in a backslash), opened for writing; its path in `path`.
HANDLE CreateNewFileIn(const std::wstring& folder, std::wstring& path);

class TempFileStore final : public upload::ContentStore {
 public:
  explicit TempFileStore(std::wstring folder) : folder_(std::move(folder)) {}
  TempFileStore(const TempFileStore&) = delete;
  TempFileStore& operator=(const TempFileStore&) = delete;
  ~TempFileStore() override;

  std::size_t Open() override;
  void Write(std::size_t content, std::string_view bytes) override;
  void Close(std::size_t content) override;
  void Discard(std::size_t content) override;

  // The path of a closed content; from then on the caller removes it.
  std::wstring HandOver(std::size_t content);

 private:
  struct Entry {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = true;
  };
  std::wstring folder_;
  std::vector<Entry> entries_;
};

}  // namespace qpform
