// The pieces of a chunked upload: whatever fields a client sends, a claim that passes names a safe
// identifier whose files are plain names, and a layout that passes lies inside the declared total,
// one chunk long but for the last (at most one chunk for Dropzone, under two for Resumable and
// Flow); what a refusal raises is one of the chunk errors. A record read from any bytes writes
// those very bytes back, and a record made from a claim reads back as made.
//
// Input: a flags byte, four bytes of MaxTotalSize, then the fields as a query string (a=1&b=2).
#include <cstddef>
#include <cstdint>

#include "core/chunks.h"
#include "core/file_names.h"
#include "fuzz_support.h"
#include "portable/error.h"

namespace upload::fuzz {

using form::ChunkProtocol;
using form::FileStemOf;
using form::IsSafeToken;
using form::PieceClaim;
using form::PieceLayout;
using form::PieceRecord;
using form::QueryValue;
using form::ReadPieceClaim;
using form::UploadShape;
using form::kMostPieces;
using form::kPieceRefused;
using form::kRecordDamaged;
using form::kUploadTooLarge;

namespace {

void CheckLayout(const PieceClaim& claim, std::uint64_t maxTotal) {
  PieceLayout layout;
  try {
    layout = LayoutOf(claim, maxTotal);
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == kPieceRefused || error.number == kUploadTooLarge);
    return;
  }
  const UploadShape& shape = claim.shape;
  FUZZ_CHECK(!maxTotal || shape.totalSize <= maxTotal);
  FUZZ_CHECK(claim.index < shape.count && shape.count <= kMostPieces);
  FUZZ_CHECK(layout.offset == claim.index * shape.chunkSize);
  FUZZ_CHECK(layout.offset + layout.size <= shape.totalSize || (shape.totalSize == 0 && layout.size == 0));
  const bool last = claim.index + 1 == shape.count;
  if (!last) FUZZ_CHECK(layout.size == shape.chunkSize);
  if (last) FUZZ_CHECK(layout.offset + layout.size == shape.totalSize);
  if (shape.protocol == ChunkProtocol::Dropzone) FUZZ_CHECK(layout.size <= shape.chunkSize);
  FUZZ_CHECK(layout.size < 2 * shape.chunkSize || (shape.count == 1 && layout.size == shape.totalSize));
  if (claim.offset) FUZZ_CHECK(*claim.offset == layout.offset);
  if (claim.pieceSize) FUZZ_CHECK(*claim.pieceSize == layout.size);

  PieceRecord record(shape, claim.fileName, u"type");
  record.Mark(claim.index);
  PieceRecord read = PieceRecord::Parse(record.Bytes());
  FUZZ_CHECK(read.Shape() == shape && read.Has(claim.index) && read.Arrived() == 1);
  FUZZ_CHECK(read.ClientName() == claim.fileName);
  FUZZ_CHECK(read.Complete() == (shape.count == 1));
}

void CheckClaim(std::string_view query, std::uint64_t maxTotal) {
  std::optional<PieceClaim> claim;
  try {
    claim = ReadPieceClaim([query](std::u16string_view name) { return QueryValue(query, name); });
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == kPieceRefused);
    return;
  }
  if (!claim) return;
  FUZZ_CHECK(IsSafeToken(claim->identifier));
  FUZZ_CHECK(IsPlainFileName(FileStemOf(claim->identifier) + u".pieces"));
  CheckLayout(*claim, maxTotal);
}

void CheckRecordBytes(std::string_view bytes) {
  try {
    PieceRecord record = PieceRecord::Parse(bytes);
    FUZZ_CHECK(record.Bytes() == bytes);
    FUZZ_CHECK(record.Arrived() <= record.Shape().count);
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == kRecordDamaged);
  }
}

}  // namespace

void FuzzOne(Reader& in) {
  const std::uint8_t flags = in.Byte();
  const std::uint64_t maxTotal = static_cast<std::uint32_t>(in.Int32());
  const std::string_view rest = in.Rest();
  if (in.Bit(flags, 0)) {
    CheckRecordBytes(rest);
  } else {
    CheckClaim(rest, maxTotal);
  }
}

}  // namespace upload::fuzz
