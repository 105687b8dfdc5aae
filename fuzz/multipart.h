// multipart/form-data bodies as browsers and tools send them, with the offsets of the pieces that
// a scan of the body must find. Used by the scan target and by the seed maker.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace upload::fuzz {

struct Field {
  std::string name;
  std::string value;
};

struct FileField {
  std::string name;
  std::string clientPath;  // between the quotes of filename= as it stands
  std::string contentType;  // no Content-Type line when empty
  std::string content;
};

struct Form {
  std::string boundary;  // without the two hyphens that start each delimiter line
  std::vector<Field> before;
  std::optional<FileField> file;
  std::vector<Field> after;
  bool finished = true;  // false: the body stops right after the file's content
};

// Offsets in the body; npos when the body has no such piece.
struct Multipart {
  std::string body;
  std::size_t fileNameKey = std::string::npos;   // the file part's filename=
  std::size_t closingQuote = std::string::npos;  // the quote that ends its value, before CR LF
  std::size_t headersEnd = std::string::npos;    // the CR LF CR LF after the file part's headers
  std::size_t contentStart = std::string::npos;
  std::size_t contentEnd = std::string::npos;     // one past the content
  std::size_t nextDelimiter = std::string::npos;  // the delimiter line after the content
};

Multipart Build(const Form& form);

// Boundaries in the shapes that Chromium, curl and Firefox make, drawn from `seed`.
std::string ChromiumBoundary(unsigned seed);
std::string CurlBoundary(unsigned seed);
std::string FirefoxBoundary(unsigned seed);

}  // namespace upload::fuzz
