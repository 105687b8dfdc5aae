// File contents streamed to temporary files of their own, one per file part, in a folder that the
// page may choose. Every file is removed again unless handed over.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/form_reader.h"
#include "winfiles/output_file.h"

namespace qpform {

// The system's temporary folder, ending in a backslash.
std::wstring SystemTempFolder();

// The form's temporary files and copies: qpf, eight hex digits, .tmp.
constexpr wchar_t kTemporaryPrefix[] = L"qpf";

// Removes a few of the form's own temporary files (qpf, eight hex digits, .tmp) in `folder` that are
// older than a day by the file system's time: what a process that died while reading left. Bounded
// per call, so that a folder full of them costs a page little; failures are ignored.
void RemoveStaleTemporaryFiles(const std::wstring& folder);

class TempFileStore final : public form::ContentStore {
 public:
  explicit TempFileStore(std::wstring folder) : folder_(std::move(folder)) {}
  TempFileStore(const TempFileStore&) = delete;
  TempFileStore& operator=(const TempFileStore&) = delete;
  ~TempFileStore() override = default;  // every file not handed over is removed

  std::size_t Open() override;
  void Write(std::size_t content, std::string_view bytes) override;
  void Close(std::size_t content) override;
  void Discard(std::size_t content) override;

  // The closed content's file, which its new owner removes unless kept.
  winfiles::MadeFile HandOver(std::size_t content);

 private:
  std::wstring folder_;
  std::vector<winfiles::MadeFile> files_;
};

}  // namespace qpform
