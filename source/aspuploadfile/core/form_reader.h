// A whole form read from a multipart body fed in chunks: the fields whole and in order, each file
// part's content handed to a store as it arrives. Raises the form's errors (form_errors.h). Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/multipart_parser.h"

namespace form {

// Where file contents go: one new content per file part, written piece by piece.
class ContentStore {
 public:
  virtual ~ContentStore() = default;
  virtual std::size_t Open() = 0;  // a new, empty content; answers its index
  virtual void Write(std::size_t content, std::string_view bytes) = 0;
  virtual void Close(std::size_t content) = 0;
  virtual void Discard(std::size_t content) = 0;  // closes and removes it
};

struct FieldBytes {
  std::string name;
  std::string value;
};

struct FileBytes {
  PartHeader header;  // its field's name, the browser's file name, the content type
  std::uint64_t size = 0;
  std::size_t content = 0;  // the store's index
};

struct FormLimits {
  std::uint64_t maxFieldSize = 1024 * 1024;  // bytes of one field's value
  std::uint64_t maxFileSize = 0;             // bytes of one file; 0: no limit of its own
  MultipartLimits multipart;
};

class FormReader final : private PartSink {
 public:
  FormReader(std::string_view boundary, const FormLimits& limits, ContentStore& store);

  void Feed(std::string_view bytes);
  void Finish();  // the body has ended

  const std::vector<FieldBytes>& Fields() const { return fields_; }
  const std::vector<FileBytes>& Files() const { return files_; }

 private:
  void BeginPart(const PartHeader& header) override;
  void PartData(std::string_view bytes) override;
  void EndPart() override;
  [[noreturn]] void RaiseParserError() const;

  MultipartParser parser_;
  FormLimits limits_;
  ContentStore& store_;
  std::vector<FieldBytes> fields_;
  std::vector<FileBytes> files_;
  bool inFile_ = false;  // the current part goes to files_.back(), else to fields_.back()
};

}  // namespace form
