// Files sent in pieces, each piece an ordinary multipart POST: what a piece says of itself under the
// protocols of Dropzone and of Resumable.js / Flow.js, the rules that a piece must keep, and the
// record of which pieces of an upload have arrived. Plain C++: the COM shell does the file work.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace form {

// Apart from the form's errors (form_errors.h).
enum ChunkErrorNumber : std::int32_t {
  kNoPiece = 32021,         // no protocol fields, or no file part
  kPieceRefused = 32022,    // a field malformed, a hostile identifier, offsets or sizes that disagree
  kPieceDisagrees = 32023,  // another total, chunk size or count than the upload's earlier pieces
  kUploadTooLarge = 32024,  // a total over MaxTotalSize
  kRecordDamaged = 32025,   // the record or the partial file is not what the pieces made it
};

enum class ChunkProtocol : std::uint8_t { Dropzone = 1, Resumable = 2, Flow = 3 };

// The field of this name as the client sent it, or nothing.
using FieldFinder = std::function<std::optional<std::u16string>(std::u16string_view name)>;

// Identifiers never become paths by themselves: 1 to 100 of A-Z a-z 0-9 - _.
constexpr std::size_t kMostIdentifierLength = 100;
bool IsSafeToken(std::u16string_view identifier);

// The stem of the upload's files: qpu- and the identifier with each capital letter written as ^ and
// its small letter, so that identifiers that differ in letter case alone keep apart on a file system
// that takes letters alike, and none names a device (con, lpt1...).
std::u16string FileStemOf(std::u16string_view identifier);

// The shape of an upload, which every piece of it must declare alike.
struct UploadShape {
  ChunkProtocol protocol = ChunkProtocol::Dropzone;
  std::uint64_t totalSize = 0;
  std::uint64_t chunkSize = 0;
  std::uint64_t count = 0;
  bool operator==(const UploadShape& other) const {
    return protocol == other.protocol && totalSize == other.totalSize && chunkSize == other.chunkSize &&
           count == other.count;
  }
};

// What a piece says of itself.
struct PieceClaim {
  UploadShape shape;
  std::u16string identifier;
  std::uint64_t index = 0;                 // from 0 (Resumable and Flow count from 1 on the wire)
  std::optional<std::uint64_t> offset;     // Dropzone's dzchunkbyteoffset
  std::optional<std::uint64_t> pieceSize;  // Resumable's and Flow's CurrentChunkSize
  std::u16string fileName;                 // Resumable's and Flow's Filename; Dropzone names the file part
};

// The protocol is known by its identifier field: dzuuid, resumableIdentifier, flowIdentifier.
// Nothing when none is there; raises kPieceRefused for a field missing or malformed (numbers are
// decimal digits up to 2^53) and for an identifier that is no safe token.
std::optional<PieceClaim> ReadPieceClaim(const FieldFinder& field);

// The first value of `name` in a query string (name=value&...), + and %XX decoded, one unit per
// byte: what a test GET of Resumable or Flow names its piece with. Nothing when it is not there.
std::optional<std::u16string> QueryValue(std::string_view query, std::u16string_view name);

// Pieces past this count are refused: the record holds a bit for each.
constexpr std::uint64_t kMostPieces = 100000;

// Where a piece lies in the file and how long it is.
struct PieceLayout {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The piece's place, once its claim agrees with itself: the count follows from the total and the
// chunk size (Dropzone: ceil, at least 1; Resumable and Flow: floor, at least 1, the last piece then
// up to twice the chunk size, or ceil when their forceChunkSize is on); every piece but the last is
// one chunk; a declared offset or piece size must match. Raises kUploadTooLarge for a total over
// `maxTotalSize` (0: no limit), kPieceRefused otherwise.
PieceLayout LayoutOf(const PieceClaim& claim, std::uint64_t maxTotalSize);

// The received piece must be as long as its place; raises kPieceRefused.
void CheckPieceLength(const PieceLayout& layout, std::uint64_t received);

// Which pieces of one upload have arrived, with what the finished file is to be called. Kept in a
// small file beside the partial file, rewritten whole after each piece.
class PieceRecord {
 public:
  PieceRecord(const UploadShape& shape, std::u16string clientName, std::u16string contentType);

  // Raises kRecordDamaged for bytes that no record wrote.
  static PieceRecord Parse(std::string_view bytes);
  std::string Bytes() const;

  const UploadShape& Shape() const { return shape_; }
  const std::u16string& ClientName() const { return clientName_; }
  const std::u16string& ContentType() const { return contentType_; }

  // True when the piece is new and to be written, false when it is here already (accepted again,
  // unwritten). Raises kPieceDisagrees when the claim's shape is not the upload's.
  bool Admit(const PieceClaim& claim) const;
  bool Has(std::uint64_t index) const;
  void Mark(std::uint64_t index);
  std::uint64_t Arrived() const { return arrived_; }
  bool Complete() const { return arrived_ == shape_.count; }

 private:
  UploadShape shape_;
  std::u16string clientName_;
  std::u16string contentType_;
  std::vector<std::uint8_t> bits_;
  std::uint64_t arrived_ = 0;
};

// What a record holds once its upload is finished or removed, for a process that waited on its lock.
constexpr std::string_view kGoneRecord = "QPPIECES-GONE\n";

// An upload untouched for `abandonAfter` seconds is abandoned (times in seconds of one clock).
bool Abandoned(std::int64_t lastWrite, std::int64_t now, std::int64_t abandonAfter);

// The folder is looked over for abandoned uploads at most this often: every minute, or sooner when
// uploads are abandoned sooner; each look removes at most kMostRemovedPerSweep.
std::int64_t SweepInterval(std::int64_t abandonAfter);
constexpr unsigned kMostRemovedPerSweep = 32;
constexpr unsigned kMostListedPerSweep = 10000;

}  // namespace form
