// A streaming multipart/form-data parser: fed the body in chunks of any size, it hands each part's
// headers and then its content, piece by piece, to a sink, and never holds more than one part's
// headers. The delimiter (CR LF, "--", the boundary) is found across chunk edges. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace form {

// A file name in the extended form of RFC 2231: filename*=charset'language'percent-encoded, or its
// continuations filename*0*=..., filename*1=..., joined in the order of their numbers.
struct ExtendedFileName {
  bool present = false;
  bool wellFormed = false;  // a charset where a piece is encoded, valid escapes, no piece missing
  std::string charset;      // as sent; empty when no piece is encoded (the bytes stand as sent)
  std::string bytes;        // the name's bytes in that charset, when well formed
  std::string asSent;       // the value, or the pieces joined, as they came
};

// What a part's headers say, as raw bytes of the body (decoding is the caller's).
struct PartHeader {
  std::string name;               // Content-Disposition's name
  std::string fileName;           // filename's value
  bool hasFileName = false;       // a file name parameter was given (maybe empty): a file input
  ExtendedFileName extendedFileName;
  std::string contentType;        // the part's Content-Type, empty when none

  bool NamesNoFile() const { return fileName.empty() && extendedFileName.asSent.empty(); }
};

class PartSink {
 public:
  virtual ~PartSink() = default;
  virtual void BeginPart(const PartHeader& header) = 0;
  virtual void PartData(std::string_view bytes) = 0;
  virtual void EndPart() = 0;
};

enum class MultipartError {
  None,
  NoClosingDelimiter,  // the body ended inside the preamble, a part's headers or its content
  HeaderTooLong,       // one part's header block over the limit
  TooManyParts,
  BadPartHeader,       // a header line without a colon, a part without form-data disposition or name
  BadDelimiterLine,    // something other than "--" or white space after a delimiter
};

struct MultipartLimits {
  std::size_t maxHeaderBytes = 16 * 1024;
  std::size_t maxParts = 1000;
};

// The boundary of a Content-Type of multipart/form-data, without the leading hyphens; empty when
// the type is another one or names no usable boundary.
std::string BoundaryOf(std::string_view contentType);
// 1 to 200 characters, none of them a control character: a CR would let a delimiter begin inside
// another, which the parser's search does not allow for.
bool UsableBoundary(std::string_view boundary);

// Takes a boundary that UsableBoundary accepts.
class MultipartParser {
 public:
  MultipartParser(std::string_view boundary, MultipartLimits limits = {});

  // Parses the next bytes; false once the body is found malformed (Error() says why). What the
  // sink throws passes through and leaves the parser unusable.
  bool Feed(std::string_view bytes, PartSink& sink);
  // The body has ended: false unless the closing delimiter was seen.
  bool Finish();

  MultipartError Error() const { return error_; }

 private:
  enum class State { Preamble, DelimiterLine, Headers, Content, Epilogue, Failed };

  std::size_t ScanForDelimiter(std::string_view bytes, PartSink* sink);
  std::size_t ReadDelimiterLine(std::string_view bytes);
  std::size_t ReadHeaders(std::string_view bytes, PartSink& sink);
  bool Fail(MultipartError error);

  std::string delimiter_;     // CR LF -- boundary
  MultipartLimits limits_;
  State state_ = State::Preamble;
  MultipartError error_ = MultipartError::None;
  std::size_t matched_ = 0;   // delimiter bytes matched at the end of the bytes fed so far
  std::string line_;          // the rest of a delimiter line, then a part's header block
  std::size_t parts_ = 0;
};

// Parses one header block (without its final blank line); false when it is not a form-data part.
bool ParsePartHeader(std::string_view block, PartHeader& header);

}  // namespace form
