/*
 * Checks what an uploaded piece claims about itself, works out where it lies in the file, and
 * keeps a bit record of the pieces that have arrived. ReadPieceClaim turns protocol fields into a
 * claim counted from 0, and LayoutOf tests that claim against itself and gives offset and size.
 * CheckPieceLength compares that size with what came. A PieceRecord then admits the claim, and
 * marking the piece is a separate step; Bytes and Parse carry the record to and from its stored
 * form. Failed checks leave by raising an error.
 */
#include "core/chunks.h"

#include <algorithm>

#include "core/text.h"
#include "portable/error.h"

namespace form {

namespace {

// Numbers read by NumberOf are at most 2^53, so the signed cast keeps their value.
std::u16string Dec(std::uint64_t value) { return portable::Decimal(static_cast<std::int64_t>(value)); }

[[noreturn]] void Refuse(std::u16string description) { portable::Raise(kPieceRefused, std::move(description)); }

bool IsAsciiLetterOrDigit(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
}

// The largest whole number that JavaScript, which sends these fields, counts exactly.
constexpr std::uint64_t kMostExactNumber = std::uint64_t{1} << 53;

// Sixteen digits are enough for 2^53 (9007199254740992) and cannot overflow 64 bits, so the exact
// limit can wait until after the loop. Leading zeros count towards the sixteen.
std::uint64_t NumberOf(std::u16string_view name, std::u16string_view text) {
  if (text.empty() || text.size() > 16)
    Refuse(u"The field " + std::u16string(name) + u" is not a whole number of 0 or more");
  std::uint64_t value = 0;
  for (char16_t unit : text) {
    if (unit < u'0' || unit > u'9')
      Refuse(u"The field " + std::u16string(name) + u" is not a whole number of 0 or more");
    value = value * 10 + static_cast<std::uint64_t>(unit - u'0');
  }
  if (value > kMostExactNumber) Refuse(u"The field " + std::u16string(name) + u" is too large");
  return value;
}

// The names of one protocol's fields.
struct FieldNames {
  ChunkProtocol protocol;
  // An empty name means that the protocol has no such field, so it is not looked up.
  std::u16string_view identifier, index, count, totalSize, chunkSize, offset, pieceSize, fileName;
  bool countsFromOne;
};

// The order matters when fields of several protocols are present: the first identifier found
// decides.
constexpr FieldNames kProtocols[] = {
    {ChunkProtocol::Dropzone, u"dzuuid", u"dzchunkindex", u"dztotalchunkcount", u"dztotalfilesize", u"dzchunksize",
     u"dzchunkbyteoffset", u"", u"", false},
    {ChunkProtocol::Resumable, u"resumableIdentifier", u"resumableChunkNumber", u"resumableTotalChunks",
     u"resumableTotalSize", u"resumableChunkSize", u"", u"resumableCurrentChunkSize", u"resumableFilename", true},
    {ChunkProtocol::Flow, u"flowIdentifier", u"flowChunkNumber", u"flowTotalChunks", u"flowTotalSize",
     u"flowChunkSize", u"", u"flowCurrentChunkSize", u"flowFilename", true},
};

std::u16string Required(const FieldFinder& field, std::u16string_view name) {
  std::optional<std::u16string> value = field(name);
  if (!value) Refuse(u"The piece has no field " + std::u16string(name));
  return *value;
}

// An absent field gives nothing, but one that is present and malformed is still refused.
std::optional<std::uint64_t> OptionalNumber(const FieldFinder& field, std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  std::optional<std::u16string> value = field(name);
  if (!value) return std::nullopt;
  return NumberOf(name, *value);
}

// The identifier is checked before any number is read, so a claim that is returned has one that
// FileStemOf can take.
PieceClaim ClaimOf(const FieldNames& names, const FieldFinder& field, std::u16string identifier) {
  if (!IsSafeToken(identifier))
    Refuse(u"The upload's identifier (" + std::u16string(names.identifier) +
           u") is not 1 to 100 letters, digits, - and _");
  PieceClaim claim;
  claim.identifier = std::move(identifier);
  claim.shape.protocol = names.protocol;
  claim.shape.totalSize = NumberOf(names.totalSize, Required(field, names.totalSize));
  claim.shape.chunkSize = NumberOf(names.chunkSize, Required(field, names.chunkSize));
  claim.shape.count = NumberOf(names.count, Required(field, names.count));
  claim.index = NumberOf(names.index, Required(field, names.index));
  if (names.countsFromOne) {
    // Zero is refused before the decrement, which would otherwise wrap to the largest unsigned
    // value. Piece 1 on the wire becomes index 0.
    if (claim.index == 0) Refuse(u"The field " + std::u16string(names.index) + u" counts from 1");
    --claim.index;
  }
  claim.offset = OptionalNumber(field, names.offset);
  claim.pieceSize = OptionalNumber(field, names.pieceSize);
  if (!names.fileName.empty()) claim.fileName = field(names.fileName).value_or(u"");
  return claim;
}

// Adding the remainder test avoids the overflow that a + b - 1 could cause: 10 by 4 is 2 + 1 = 3.
// The divisor must not be 0.
std::uint64_t CeilDivided(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Lowest byte first: 0x0102 in two bytes is written 02 01. RecordReader::Number reads the same
// order, whatever the machine's own.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int at = 0; at < bytes; ++at) out.push_back(static_cast<char>((value >> (8 * at)) & 0xFF));
}

void PutText(std::string& out, const std::u16string& text) {
  PutNumber(out, text.size(), 4);
  for (char16_t unit : text) PutNumber(out, unit, 2);
}

// Reads the record's bytes in order; any shortfall is damage.
class RecordReader {
 public:
  // Holds a view, not a copy, so the bytes must outlive the reader.
  explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Number(int bytes) {
    if (bytes_.size() < static_cast<std::size_t>(bytes)) Damaged();
    std::uint64_t value = 0;
    for (int at = 0; at < bytes; ++at)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[static_cast<std::size_t>(at)])) << (8 * at);
    bytes_.remove_prefix(static_cast<std::size_t>(bytes));
    return value;
  }
  std::u16string Text() {
    std::uint64_t length = Number(4);
    // Compared with the units that can still be there before anything is read. Dividing the
    // remainder, not doubling the length, keeps the test free of overflow.
    if (length > bytes_.size() / 2) Damaged();
    std::u16string text;
    for (std::uint64_t at = 0; at < length; ++at) text.push_back(static_cast<char16_t>(Number(2)));
    return text;
  }
  std::string_view Rest() const { return bytes_; }
  [[noreturn]] static void Damaged() { portable::Raise(kRecordDamaged, u"The record of a chunked upload is damaged"); }

 private:
  std::string_view bytes_;
};

constexpr std::string_view kRecordMagic = "QPPIECES1\n";

}  // namespace

// The length is in UTF-16 units, and letters outside ASCII are not accepted.
bool IsSafeToken(std::u16string_view identifier) {
  return !identifier.empty() && identifier.size() <= kMostIdentifierLength &&
         std::all_of(identifier.begin(), identifier.end(),
                     [](char16_t unit) { return IsAsciiLetterOrDigit(unit) || unit == u'-' || unit == u'_'; });
}

// A safe token cannot contain ^, so the mapping stays one to one: Ab gives qpu-^ab and ab gives
// qpu-ab.
std::u16string FileStemOf(std::u16string_view identifier) {
  std::u16string stem = u"qpu-";  // never a device name such as con or lpt1
  for (char16_t unit : identifier) {
    if (unit >= u'A' && unit <= u'Z') {
      stem.push_back(u'^');
      unit = static_cast<char16_t>(unit - u'A' + u'a');
    }
    stem.push_back(unit);
  }
  return stem;
}

// An identifier that is present but empty still selects its protocol, and ClaimOf then refuses it.
std::optional<PieceClaim> ReadPieceClaim(const FieldFinder& field) {
  for (const FieldNames& names : kProtocols) {
    if (std::optional<std::u16string> identifier = field(names.identifier))
      return ClaimOf(names, field, std::move(*identifier));
  }
  return std::nullopt;
}

namespace {

int HexValue(char digit) { return upload::HexValue(static_cast<unsigned char>(digit)); }

std::u16string QueryDecoded(std::string_view text) {
  std::u16string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char unit = text[at];
    if (unit == '+') unit = ' ';
    // Both digits must lie within the text; an incomplete or malformed escape stays as written.
    // The + is replaced before this step, so %2B decodes to a real plus and not to a space.
    if (unit == '%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0) {
      unit = static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
      at += 2;
    }
    decoded.push_back(static_cast<char16_t>(static_cast<unsigned char>(unit)));
  }
  return decoded;
}

}  // namespace

// Names are decoded before the comparison. A pair without = has an empty value, which differs from
// the nothing returned when the name is absent.
std::optional<std::u16string> QueryValue(std::string_view query, std::u16string_view name) {
  while (!query.empty()) {
    // The minimum turns "not found" into the end of the text, so the last pair needs no case of
    // its own.
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = std::min(pair.find('='), pair.size());
    if (QueryDecoded(pair.substr(0, equals)) == name)
      return QueryDecoded(equals < pair.size() ? pair.substr(equals + 1) : std::string_view());
    // Skips the & as well, except after the last pair, where there is none to skip.
    query.remove_prefix(std::min(end + 1, query.size()));
  }
  return std::nullopt;
}

// The order of checks guards the arithmetic: the chunk size is non-zero before the divisions, and
// count and index are bounded before the offset is multiplied out. For 10 bytes in chunks of 4,
// three pieces end with one of 2 bytes at offset 8; two pieces, allowed for Resumable and Flow,
// end with one of 6 bytes at offset 4.
PieceLayout LayoutOf(const PieceClaim& claim, std::uint64_t maxTotalSize) {
  const UploadShape& shape = claim.shape;
  if (maxTotalSize && shape.totalSize > maxTotalSize)
    portable::Raise(kUploadTooLarge, u"The file of " + Dec(shape.totalSize) +
                                         u" bytes is larger than MaxTotalSize (" +
                                         Dec(maxTotalSize) + u" bytes)");
  if (shape.chunkSize == 0) Refuse(u"The chunk size is 0");
  // At least 1, so that an empty file is one piece of 0 bytes.
  const std::uint64_t ceil = std::max<std::uint64_t>(1, CeilDivided(shape.totalSize, shape.chunkSize));
  const std::uint64_t floor = std::max<std::uint64_t>(1, shape.totalSize / shape.chunkSize);
  // Resumable and Flow round down unless their forceChunkSize is on; Dropzone always rounds up.
  const bool countAgrees = shape.count == ceil || (shape.protocol != ChunkProtocol::Dropzone && shape.count == floor);
  if (!countAgrees)
    Refuse(u"A file of " + Dec(shape.totalSize) + u" bytes in chunks of " +
           Dec(shape.chunkSize) + u" bytes is not " +
           Dec(shape.count) + u" pieces");
  if (shape.count > kMostPieces)
    Refuse(u"More than " + Dec(kMostPieces) + u" pieces: choose a larger chunk size");
  if (claim.index >= shape.count)
    Refuse(u"Piece " + Dec(claim.index) + u" is beyond the " +
           Dec(shape.count) + u" pieces of the file");
  PieceLayout layout;
  layout.offset = claim.index * shape.chunkSize;
  // The subtraction cannot go below zero, because the count is at most the rounded-up one and the
  // last piece therefore starts no later than the end of the file.
  layout.size = claim.index + 1 == shape.count ? shape.totalSize - layout.offset : shape.chunkSize;
  if (claim.offset && *claim.offset != layout.offset)
    Refuse(u"Piece " + Dec(claim.index) + u" starts at byte " +
           Dec(layout.offset) + u", not at " +
           Dec(*claim.offset));
  if (claim.pieceSize && *claim.pieceSize != layout.size)
    Refuse(u"Piece " + Dec(claim.index) + u" is " +
           Dec(layout.size) + u" bytes long, not " +
           Dec(*claim.pieceSize));
  return layout;
}

void CheckPieceLength(const PieceLayout& layout, std::uint64_t received) {
  if (received != layout.size)
    Refuse(u"The piece at byte " + Dec(layout.offset) + u" is to be " +
           Dec(layout.size) + u" bytes long; " +
           Dec(received) + u" came");
}

// One bit per piece, rounded up to whole bytes: 9 pieces take 2. All start clear, with nothing
// arrived.
PieceRecord::PieceRecord(const UploadShape& shape, std::u16string clientName, std::u16string contentType)
    : shape_(shape),
      clientName_(std::move(clientName)),
      contentType_(std::move(contentType)),
      bits_(static_cast<std::size_t>(CeilDivided(shape.count, 8))) {}

PieceRecord PieceRecord::Parse(std::string_view bytes) {
  if (bytes.substr(0, kRecordMagic.size()) != kRecordMagic) RecordReader::Damaged();
  RecordReader reader(bytes.substr(kRecordMagic.size()));
  UploadShape shape;
  const std::uint64_t protocol = reader.Number(1);
  // Checked before the cast, so the enum holds one of its three named values.
  if (protocol < 1 || protocol > 3) RecordReader::Damaged();
  shape.protocol = static_cast<ChunkProtocol>(protocol);
  shape.totalSize = reader.Number(8);
  shape.chunkSize = reader.Number(8);
  shape.count = reader.Number(8);
  // The limit comes before the record is built, so a damaged count cannot ask for a huge bit
  // vector.
  if (shape.count == 0 || shape.count > kMostPieces) RecordReader::Damaged();
  std::u16string clientName = reader.Text();
  std::u16string contentType = reader.Text();
  PieceRecord record(shape, std::move(clientName), std::move(contentType));
  std::string_view bits = reader.Rest();
  if (bits.size() != record.bits_.size()) RecordReader::Damaged();
  for (std::uint64_t index = 0; index < shape.count; ++index) {
    // Marking each piece again rebuilds the arrived count, which the stored form does not hold.
    // Piece 10 is bit 2 of byte 1.
    if (static_cast<unsigned char>(bits[static_cast<std::size_t>(index / 8)]) >> (index % 8) & 1) record.Mark(index);
  }
  // Mark ignores bits beyond the count, so writing the record out again exposes them: with 9
  // pieces, only bit 0 of the second byte may be set.
  if (record.Bytes() != bytes) RecordReader::Damaged();  // a bit set past the count
  return record;
}

// The order and widths must match Parse, which reads the fields back by position.
std::string PieceRecord::Bytes() const {
  std::string out(kRecordMagic);
  PutNumber(out, static_cast<std::uint64_t>(shape_.protocol), 1);
  PutNumber(out, shape_.totalSize, 8);
  PutNumber(out, shape_.chunkSize, 8);
  PutNumber(out, shape_.count, 8);
  PutText(out, clientName_);
  PutText(out, contentType_);
  out.append(bits_.begin(), bits_.end());
  return out;
}

// Compares protocol, total, chunk size and count, but not the identifier or file name. It changes
// nothing; the piece counts as arrived only after Mark.
bool PieceRecord::Admit(const PieceClaim& claim) const {
  if (!(claim.shape == shape_))
    portable::Raise(kPieceDisagrees,
                    u"The piece says the file is " + Dec(claim.shape.totalSize) +
                        u" bytes in " + Dec(claim.shape.count) +
                        u" pieces of " + Dec(claim.shape.chunkSize) +
                        u"; its upload's first piece said " +
                        Dec(shape_.totalSize) + u" bytes in " +
                        Dec(shape_.count) + u" pieces of " +
                        Dec(shape_.chunkSize));
  return !Has(claim.index);
}

// The index is tested first, so one past the count gives false without touching the bits.
bool PieceRecord::Has(std::uint64_t index) const {
  return index < shape_.count && (bits_[static_cast<std::size_t>(index / 8)] >> (index % 8) & 1);
}

void PieceRecord::Mark(std::uint64_t index) {
  // A piece marked twice must count once, or Complete would compare a wrong number with the count.
  if (index >= shape_.count || Has(index)) return;
  bits_[static_cast<std::size_t>(index / 8)] = static_cast<std::uint8_t>(bits_[static_cast<std::size_t>(index / 8)] | 1u << (index % 8));
  ++arrived_;
}

// Reaching the limit exactly counts as abandoned.
bool Abandoned(std::int64_t lastWrite, std::int64_t now, std::int64_t abandonAfter) {
  return now - lastWrite >= abandonAfter;
}

// Held between 1 and 60 seconds: 30 stays 30, 3600 becomes 60 and 0 becomes 1.
std::int64_t SweepInterval(std::int64_t abandonAfter) { return std::clamp<std::int64_t>(abandonAfter, 1, 60); }

}  // namespace form
