// What a read form holds, shared by the form and the objects it hands out (which may outlive it):
// the fields by name, the files with where their content lies now.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winfiles/made_file.h"

namespace qpform {

// One name and all its values, in the order of the body.
struct Field {
  std::u16string name;
  std::vector<std::u16string> values;
};

// A file's content: a temporary file until a save moves it; the temporary file goes with the last
// owner unless it was saved.
class StoredContent {
 public:
  explicit StoredContent(winfiles::MadeFile temporary) : path_(temporary.Path()), temporary_(std::move(temporary)) {}

  const std::wstring& Path() const { return path_; }
  bool Temporary() const { return temporary_.Owned(); }
  void MovedTo(std::wstring path) {
    temporary_.Keep();
    path_ = std::move(path);
  }

 private:
  std::wstring path_;
  winfiles::MadeFile temporary_;
};

struct UploadedFile {
  std::u16string field;
  std::u16string clientName;  // as the browser sent it, decoded
  std::u16string fileName;    // safe: the last segment when it is a plain file name, else empty
  std::u16string contentType;
  std::uint64_t size = 0;
  std::shared_ptr<StoredContent> content;
};

// The number that SaveIn last gave each name in each folder (the key: folder, "|", name), so that
// the many files of one name in a form take their numbers one after another.
using SavedNumbers = std::map<std::u16string, unsigned>;

struct FormData {
  std::vector<Field> fields;
  std::vector<std::shared_ptr<UploadedFile>> files;
  // Kept up to date by the form for the saves; shared with the files alone, so that a file held by
  // a page keeps only its own temporary file.
  std::shared_ptr<std::vector<std::u16string>> acceptableExtensions = std::make_shared<std::vector<std::u16string>>();
  std::shared_ptr<SavedNumbers> savedNumbers = std::make_shared<SavedNumbers>();
};

// Field names match without regard to letter case, as Request.Form's do.
bool SameName(const std::u16string& a, const std::u16string& b);

}  // namespace qpform
