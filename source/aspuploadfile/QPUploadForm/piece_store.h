// The pieces of uploads in one folder: per upload a partial file (STEM.part), written at each
// piece's offset, and its record (STEM.pieces), whose lock every process holds while it reads or
// changes the upload. Finished uploads leave neither; abandoned ones are removed a few at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/chunks.h"
#include "winfiles/made_file.h"

namespace qpform {

// What the last piece of an upload hands back: the whole file, moved to a temporary name of the
// folder, and what its record kept of it.
struct FinishedUpload {
  winfiles::MadeFile file;  // the whole upload, removed unless kept
  std::u16string clientName;
  std::u16string contentType;
  std::uint64_t size = 0;
};

class PieceStore {
 public:
  explicit PieceStore(std::wstring folder) : folder_(std::move(folder)) {}  // ends in a backslash

  // Writes the piece (the bytes of the file at `piece`) at its place unless it is here already.
  // The record's first piece names the file and its type. Raises the chunk errors and file errors;
  // a failure leaves the piece unrecorded, to be sent again.
  std::optional<FinishedUpload> Add(const form::PieceClaim& claim, const form::PieceLayout& layout,
                                    const std::wstring& piece, const std::u16string& clientName,
                                    const std::u16string& contentType);

  // Whether the piece has arrived; false for an upload unknown or of another shape.
  bool Has(const form::PieceClaim& claim);

  // Removes uploads untouched for `abandonAfter` seconds: at most once in a sweep interval for
  // the folder, at most kMostRemovedPerSweep of them, never waiting for a lock. Best effort.
  void Sweep(std::int64_t abandonAfter);

 private:
  std::wstring PathOf(const std::u16string& identifier, const wchar_t* extension) const;

  std::wstring folder_;
};

}  // namespace qpform
