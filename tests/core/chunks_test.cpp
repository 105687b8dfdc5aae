// Files in pieces: the claims of Dropzone's, Resumable's and Flow's pieces, the rules of their
// layout, and the record of an upload, played through uploads whose pieces come in order, reversed,
// twice, with one missing, overlapping, at a wrong offset or of a wrong total.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/chunks.h"
#include "core/file_names.h"
#include "test_support.h"

namespace form {

using upload::IsPlainFileName;

namespace {

using upload::testing::Narrow;
using upload::testing::RaisedNumber;
using upload::testing::Widen;

using Fields = std::map<std::u16string, std::u16string>;

// The returned finder keeps a reference to `fields`, so the map must outlive it. A field that was
// not sent gives nullopt, which is distinct from one sent with an empty value. Names match
// exactly, letter case included.
FieldFinder FinderOf(const Fields& fields) {
  return [&fields](std::u16string_view name) -> std::optional<std::u16string> {
    auto found = fields.find(std::u16string(name));
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };
}

std::u16string Number(std::uint64_t value) { return Widen(std::to_string(value)); }

// ResumableForced sends the same field names as Resumable but cuts the file by rounding the piece
// count up, so that its last piece is at most one chunk long.
enum class Client { Dropzone, Resumable, Flow, ResumableForced };

// The fields that each client sends with the piece `index` (from 0) of `total` bytes in chunks of
// `chunk`, computed as each client's own source does.
Fields PieceFields(Client client, std::uint64_t total, std::uint64_t chunk, std::uint64_t index,
                   const std::string& identifier = "f1e2d3-upload_1") {
  Fields fields;
  if (client == Client::Dropzone) {
    // Rounds up: 10 bytes in 4s give (10 + 3) / 4 = 3 pieces. An empty file would give 0, and the
    // max makes it one empty piece.
    const std::uint64_t count = std::max<std::uint64_t>(1, (total + chunk - 1) / chunk);
    fields = {{u"dzuuid", Widen(identifier)}, {u"dzchunkindex", Number(index)}, {u"dztotalfilesize", Number(total)},
              {u"dzchunksize", Number(chunk)}, {u"dztotalchunkcount", Number(count)},
              {u"dzchunkbyteoffset", Number(index * chunk)}};
    return fields;
  }
  const std::u16string prefix = client == Client::Flow ? u"flow" : u"resumable";
  const bool forced = client == Client::ResumableForced;
  // Without the forced size the count rounds down: 11 bytes in 4s are 2 pieces, where forced they
  // are 3. A file smaller than one chunk would come to 0 and is raised to 1.
  const std::uint64_t count = std::max<std::uint64_t>(1, forced ? (total + chunk - 1) / chunk : total / chunk);
  std::uint64_t end = std::min(total, (index + 1) * chunk);
  // With 11 bytes in 4s, piece 0 ends at 4 and leaves 7, so it stays as it is; piece 1 would end
  // at 8 and leave 3, so it is stretched to 11 and holds 7 bytes. With 12 bytes, piece 1 leaves
  // exactly 4, which is a piece of its own.
  if (total - end < chunk && !forced) end = total;  // the last piece takes the rest, under 2 chunks
  // The chunk number counts from 1 on the wire, while `index` counts from 0. The current size is
  // the piece's real length after any stretching, so it can exceed the chunk size.
  fields = {{prefix + u"Identifier", Widen(identifier)}, {prefix + u"ChunkNumber", Number(index + 1)},
            {prefix + u"TotalChunks", Number(count)}, {prefix + u"TotalSize", Number(total)},
            {prefix + u"ChunkSize", Number(chunk)}, {prefix + u"CurrentChunkSize", Number(end - index * chunk)},
            {prefix + u"Filename", u"clip.mp4"}};
  return fields;
}

// One upload played as the assembler plays it: claim, layout, length, record, write, mark.
struct Upload {
  // Empty until a piece has passed the layout and length checks; a refused first piece therefore
  // leaves nothing behind for later ones to be compared with.
  std::optional<PieceRecord> record;
  std::string file;

  // "new", "again", "done", or the number of the error raised.
  std::string Send(const Fields& fields, const std::string& content, std::uint64_t maxTotal = 0) {
    std::string outcome;
    // RaisedNumber gives 0 when nothing is raised, and the return below relies on that to choose
    // between the error's number and the outcome. The claim is dereferenced without a test, so
    // `fields` must carry the fields of one of the protocols.
    std::int32_t number = RaisedNumber([&] {
      PieceClaim claim = *ReadPieceClaim(FinderOf(fields));
      PieceLayout layout = LayoutOf(claim, maxTotal);
      CheckPieceLength(layout, content.size());
      // The first piece to get this far fixes the upload's shape. Later claims are held against it
      // by Admit, which is where a piece whose own fields agree with each other but not with the
      // earlier pieces is refused.
      if (!record) record.emplace(claim.shape, claim.fileName, u"video/mp4");
      // False means that this piece was marked before. Its bytes are then dropped and the file
      // stays untouched, also when the upload is already complete.
      if (!record->Admit(claim)) {
        outcome = "again";
        return;
      }
      // Only ever grows the file, because pieces may come in any order. Under reversed order,
      // piece 2 of 10 bytes in 4s makes the file 10 bytes long at once, and the earlier pieces
      // then fill the gap in front of it.
      if (file.size() < layout.offset + layout.size) file.resize(layout.offset + layout.size);
      // The length check above guarantees that `content` has exactly `layout.size` bytes. With
      // another length, replace would shift everything behind the piece.
      file.replace(layout.offset, layout.size, content);
      // Marked only after the bytes are in place, so the record does not count a piece that was
      // not written. Complete must be asked after this, or the last piece would report "new".
      record->Mark(claim.index);
      outcome = record->Complete() ? "done" : "new";
    });
    return number ? std::to_string(number) : outcome;
  }
};

// The letters repeat every 23 bytes, which is no multiple of the small chunk sizes used here, so
// neighbouring pieces differ and a piece written at the wrong offset shows in the comparison.
std::string Content(std::size_t size) {
  std::string content;
  for (std::size_t at = 0; at < size; ++at) content.push_back(static_cast<char>('a' + at % 23));
  return content;
}

// A piece as a client sends it, with fields of the case's own changed or taken away.
struct Piece {
  // Also decides which bytes are cut from the original, so it must lie within the file. A case
  // that claims an index beyond the end changes the field instead and keeps a real index here.
  std::uint64_t index;
  // Overwrites or adds fields after the honest ones are built. The content still follows the
  // honest fields, so a case can make the two disagree.
  Fields changed = {};
  std::vector<std::u16string> removed = {};
  int extraBytes = 0;  // bytes more (or fewer) than the piece holds
};

struct UploadCase {
  const char* name;
  Client client;
  std::uint64_t total, chunk;
  std::vector<Piece> pieces;
  // One entry for each piece, in sending order: "new", "again", "done" or an error number as text.
  std::vector<std::string> outcomes;
  // 0 sets no limit. A total equal to the limit is accepted: 10 bytes pass under 10 and are
  // refused under 9.
  std::uint64_t maxTotal = 0;
};

// GoogleTest finds this by its name and argument types and prints the case's name in a failure
// message instead of the bytes of the struct.
void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class ChunkedUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(ChunkedUpload, PlaysOut) {
  const UploadCase& c = GetParam();
  const std::string original = Content(c.total);
  Upload upload;
  std::vector<std::string> outcomes;
  for (const Piece& piece : c.pieces) {
    Fields fields = PieceFields(c.client, c.total, c.chunk, piece.index);
    for (const auto& [name, value] : piece.changed) fields[name] = value;
    for (const auto& name : piece.removed) fields.erase(name);
    // The bytes the client would send for this piece, as its own fields place them.
    const std::uint64_t offset = piece.index * c.chunk;
    // Built again from the unchanged values, since `fields` may by now hold a false size or lack
    // one.
    const Fields honest = PieceFields(c.client, c.total, c.chunk, piece.index);
    const std::u16string sizeField = c.client == Client::Flow ? u"flowCurrentChunkSize" : u"resumableCurrentChunkSize";
    // Dropzone sends no size for the single piece, so it is worked out: for piece 2 of 10 bytes in
    // 4s, min(4, 10 - 8) = 2. The others state it, and `at` is evaluated only for them.
    const std::uint64_t size = c.client == Client::Dropzone ? std::min(c.chunk, c.total - offset)
                                                            : std::stoull(Narrow(honest.at(sizeField)));
    std::string content = original.substr(offset, size);
    if (piece.extraBytes > 0) content += std::string(static_cast<std::size_t>(piece.extraBytes), 'X');
    if (piece.extraBytes < 0) content.resize(content.size() - static_cast<std::size_t>(-piece.extraBytes));
    outcomes.push_back(upload.Send(fields, content, c.maxTotal));
  }
  EXPECT_EQ(outcomes, c.outcomes);
  // The file is compared only when the last piece sent completed the upload; after a missing or
  // refused piece it has no full content to compare.
  if (!outcomes.empty() && outcomes.back() == "done") EXPECT_EQ(upload.file, original) << "the assembled file";
}

// 32022 stands for a piece that contradicts its own fields or length, 32023 for one that disagrees
// with the recorded upload, 32024 for a total over the limit. In DropzoneWrongTotal, 11 bytes in
// 4s are still 3 pieces and piece 1 still has 4 bytes at offset 4, so only the record can tell.
// DropzoneOtherChunkSize likewise sends one extra byte to make its claimed chunk of 5 consistent.
// Refused pieces leave the upload usable, as the valid pieces after them show.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ChunkedUpload,
    ::testing::Values(
        UploadCase{"DropzoneInOrder", Client::Dropzone, 10, 4, {{0}, {1}, {2}}, {"new", "new", "done"}},
        UploadCase{"DropzoneReversed", Client::Dropzone, 10, 4, {{2}, {1}, {0}}, {"new", "new", "done"}},
        UploadCase{"DropzoneTwice", Client::Dropzone, 10, 4, {{0}, {0}, {2}, {2}, {1}}, {"new", "again", "new", "again", "done"}},
        UploadCase{"DropzoneMissing", Client::Dropzone, 10, 4, {{0}, {2}, {0}}, {"new", "new", "again"}},
        UploadCase{"DropzoneOnePiece", Client::Dropzone, 4, 4, {{0}}, {"done"}},
        UploadCase{"DropzoneEmptyFile", Client::Dropzone, 0, 4, {{0}}, {"done"}},
        UploadCase{"DropzoneWrongOffset", Client::Dropzone, 10, 4, {{0}, {1, {{u"dzchunkbyteoffset", u"3"}}}, {1}, {2}},
                   {"new", "32022", "new", "done"}},
        UploadCase{"DropzoneWithoutOffset", Client::Dropzone, 10, 4, {{0, {}, {u"dzchunkbyteoffset"}}, {1}, {2}},
                   {"new", "new", "done"}},
        // Dropzone always rounds the count up: 10 bytes in 4s are 3 pieces, never 2.
        UploadCase{"DropzoneWrongCount", Client::Dropzone, 10, 4, {{0, {{u"dztotalchunkcount", u"2"}}}}, {"32022"}},
        UploadCase{"DropzoneWrongTotal", Client::Dropzone, 10, 4, {{0}, {1, {{u"dztotalfilesize", u"11"}}}, {2}, {1}},
                   {"new", "32023", "new", "done"}},
        UploadCase{"DropzoneOtherChunkSize", Client::Dropzone, 10, 4,
                   {{0}, {1, {{u"dzchunksize", u"5"}, {u"dzchunkbyteoffset", u"5"}, {u"dztotalchunkcount", u"2"}}, {}, 1}},
                   {"new", "32023"}},
        UploadCase{"DropzoneOverlap", Client::Dropzone, 10, 4, {{0, {}, {}, 1}, {0}}, {"32022", "new"}},
        UploadCase{"DropzoneShortPiece", Client::Dropzone, 10, 4, {{1, {}, {}, -1}}, {"32022"}},
        UploadCase{"DropzoneLongLastPiece", Client::Dropzone, 10, 4, {{2, {}, {}, 2}}, {"32022"}},
        UploadCase{"DropzoneIndexBeyond", Client::Dropzone, 10, 4, {{0, {{u"dzchunkindex", u"3"}}}}, {"32022"}},
        UploadCase{"DropzoneChunkSizeZero", Client::Dropzone, 10, 4, {{0, {{u"dzchunksize", u"0"}}}}, {"32022"}},
        UploadCase{"DropzoneFieldMissing", Client::Dropzone, 10, 4, {{0, {}, {u"dztotalfilesize"}}}, {"32022"}},
        UploadCase{"OverMaxTotalSize", Client::Dropzone, 10, 4, {{0}}, {"32024"}, 9},
        UploadCase{"AtMaxTotalSize", Client::Dropzone, 10, 4, {{1}, {0}, {2}}, {"new", "new", "done"}, 10},
        // Resumable and Flow round down: the last piece takes the rest, up to twice the chunk size.
        UploadCase{"ResumableLastPieceLonger", Client::Resumable, 11, 4, {{1}, {0}}, {"new", "done"}},
        UploadCase{"ResumableLastPieceTooLong", Client::Resumable, 11, 4, {{1, {}, {}, 1}}, {"32022"}},
        UploadCase{"ResumableForcedChunkSize", Client::ResumableForced, 11, 4, {{0}, {2}, {1}}, {"new", "new", "done"}},
        UploadCase{"ResumableSmallFile", Client::Resumable, 3, 4, {{0}}, {"done"}},
        UploadCase{"ResumableEmptyFile", Client::Resumable, 0, 4, {{0}}, {"done"}},
        UploadCase{"ResumableTwiceReversed", Client::Resumable, 12, 4, {{2}, {2}, {1}, {0}, {0}},
                   {"new", "again", "new", "done", "again"}},
        UploadCase{"ResumableWrongCurrentSize", Client::Resumable, 12, 4, {{0, {{u"resumableCurrentChunkSize", u"5"}}}},
                   {"32022"}},
        UploadCase{"ResumableWrongCount", Client::Resumable, 12, 4, {{0, {{u"resumableTotalChunks", u"4"}}}}, {"32022"}},
        UploadCase{"ResumableChunkNumberZero", Client::Resumable, 12, 4, {{0, {{u"resumableChunkNumber", u"0"}}}},
                   {"32022"}},
        UploadCase{"FlowInOrder", Client::Flow, 9, 2, {{0}, {1}, {2}, {3}}, {"new", "new", "new", "done"}},
        UploadCase{"FlowMissing", Client::Flow, 9, 2, {{3}, {1}, {0}}, {"new", "new", "new"}},
        UploadCase{"FlowWrongTotal", Client::Flow, 9, 2, {{0}, {1, {{u"flowTotalSize", u"8"}}}}, {"new", "32023"}},
        UploadCase{"TooManyPieces", Client::Dropzone, 100001, 1, {{0}}, {"32022"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PieceClaim, ProtocolsByTheirFields) {
  Fields none = {{u"title", u"x"}, {u"file", u"y"}};
  // An ordinary form is no error: without any protocol's fields the result is empty rather than
  // raised.
  EXPECT_FALSE(ReadPieceClaim(FinderOf(none)));
  struct Case {
    Client client;
    ChunkProtocol protocol;
    std::u16string fileName;
  };
  // Dropzone's fields carry no file name, so the claim's name is empty for it.
  for (const Case& c : {Case{Client::Dropzone, ChunkProtocol::Dropzone, u""},
                        Case{Client::Resumable, ChunkProtocol::Resumable, u"clip.mp4"},
                        Case{Client::Flow, ChunkProtocol::Flow, u"clip.mp4"}}) {
    Fields fields = PieceFields(c.client, 10, 4, 1);
    std::optional<PieceClaim> claim = ReadPieceClaim(FinderOf(fields));
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->shape.protocol, c.protocol);
    // The same piece is sent as dzchunkindex 1 but as chunk number 2 by the other two.
    EXPECT_EQ(claim->index, 1u) << "from 0 whatever the wire counts from";
    EXPECT_EQ(claim->identifier, u"f1e2d3-upload_1");
    EXPECT_EQ(claim->fileName, c.fileName);
  }
}

TEST(PieceClaim, NumbersAreDecimalDigits) {
  // Covers the empty text, signs, blanks, exponents, hexadecimal and fractions, then values that
  // are all digits but too large. 9007199254740993 is one above the largest value accepted below.
  for (const char* bad : {"", "-1", "+1", " 4", "4 ", "1e3", "0x10", "4.0", "9007199254740993", "12345678901234567"}) {
    Fields fields = PieceFields(Client::Dropzone, 10, 4, 0);
    fields[u"dzchunksize"] = Widen(bad);
    EXPECT_EQ(RaisedNumber([&] { ReadPieceClaim(FinderOf(fields)); }), kPieceRefused) << "[" << bad << "]";
  }
  // Only the total is changed, so it no longer fits the chunk count. The claim is read all the
  // same: reading checks each number by itself, and agreement between them is left to LayoutOf.
  Fields largest = PieceFields(Client::Dropzone, 10, 4, 0);
  largest[u"dztotalfilesize"] = u"9007199254740992";
  EXPECT_EQ(ReadPieceClaim(FinderOf(largest))->shape.totalSize, 9007199254740992u);
}

TEST(PieceClaim, HostileIdentifiersAreRefused) {
  const std::u16string longest(kMostIdentifierLength, u'a');
  // Path separators, dots, colons, blanks, percent signs, letters outside ASCII and the empty text
  // are each refused. The one with a NUL inside is given its length, or it would end at the NUL
  // and become a plain "a". The last is one character over the limit, while exactly the limit is
  // accepted below.
  for (const std::u16string& hostile :
       {std::u16string(u""), std::u16string(u"..\\..\\windows\\win.ini"), std::u16string(u"../x"), std::u16string(u"a b"),
        std::u16string(u"a.pieces"), std::u16string(u"c:x"), std::u16string(u"x::$DATA"), std::u16string(u"\u00e9t\u00e9"),
        std::u16string(u"a\0b", 3), std::u16string(u"a%2e"), longest + u"a"}) {
    for (Client client : {Client::Dropzone, Client::Flow}) {
      Fields fields = PieceFields(client, 10, 4, 0);
      fields[client == Client::Dropzone ? u"dzuuid" : u"flowIdentifier"] = hostile;
      EXPECT_EQ(RaisedNumber([&] { ReadPieceClaim(FinderOf(fields)); }), kPieceRefused) << Narrow(hostile);
    }
  }
  EXPECT_TRUE(IsSafeToken(longest));
  EXPECT_TRUE(IsSafeToken(u"9b2f7c1e-4f0d-4a8e-b1c2-3d4e5f607182"));
  EXPECT_TRUE(IsSafeToken(u"52428800-big_file-bin"));
}

TEST(PieceClaim, FileStemsArePlainNamesThatKeepLetterCaseApart) {
  // Several of these are device names that Windows reserves whatever their extension; the stem's
  // prefix keeps the resulting name from being one.
  for (const char16_t* identifier : {u"con", u"NUL", u"aux", u"com1", u"LPT9", u"CONIN", u"a", u"-", u"_"}) {
    EXPECT_TRUE(IsPlainFileName(FileStemOf(identifier) + u".pieces")) << Narrow(identifier);
  }
  // A capital becomes a caret and its small letter. On a file system that ignores case, "aBc" and
  // "abC" would otherwise share one file; they become "a^bc" and "ab^c" behind the prefix.
  EXPECT_EQ(FileStemOf(u"Ab-c_9"), u"qpu-^ab-c_9");
  EXPECT_NE(FileStemOf(u"abc"), FileStemOf(u"ABC"));
  EXPECT_NE(FileStemOf(u"aBc"), FileStemOf(u"abC"));
  // Capitals are the worst case because each takes two characters. The 7 is the length of
  // ".pieces".
  EXPECT_LE(FileStemOf(std::u16string(kMostIdentifierLength, u'Z')).size() + 7, 255u) << "within a name's length";
}

TEST(PieceClaim, TestRequestsNameTheirPieceInTheQuery) {
  // Holds an escaped name (%66low is "flow"), a plus for a blank, a name without an equals sign
  // and one given twice, of which the first counts. Names match whole and in exact letter case, so
  // neither "flowchunknumber" nor "ChunkNumber" finds anything.
  const std::string query = "flowChunkNumber=3&flowChunkSize=1048576&flowIdentifier=52-big%5Fclip_mp4&flowFilename=big+clip%2Emp4&"
                            "empty=&bare&flowTotalSize=5&flowTotalSize=6&%66low=x";
  struct Case {
    const char16_t* name;
    std::optional<std::u16string> value;
  };
  for (const Case& c : {Case{u"flowChunkNumber", u"3"}, Case{u"flowIdentifier", u"52-big_clip_mp4"},
                        Case{u"flowFilename", u"big clip.mp4"}, Case{u"empty", u""}, Case{u"bare", u""},
                        Case{u"flowTotalSize", u"5"}, Case{u"flow", u"x"}, Case{u"flowchunknumber", std::nullopt},
                        Case{u"ChunkNumber", std::nullopt}}) {
    EXPECT_EQ(QueryValue(query, c.name), c.value) << Narrow(c.name);
  }
  // A percent sign without two hexadecimal digits stays as it is, and decoding goes on behind it:
  // in "%zz%41%" only the middle escape becomes "A".
  EXPECT_EQ(QueryValue("a=%4&b=%zz%41%", u"a"), u"%4");
  EXPECT_EQ(QueryValue("a=%4&b=%zz%41%", u"b"), u"%zzA%");
  EXPECT_EQ(QueryValue("", u"a"), std::nullopt);
}

TEST(PieceRecord, RoundTripsWhatItHolds) {
  // 1000 / 64 rounded down is 15, the count that Flow's own rule gives.
  UploadShape shape{ChunkProtocol::Flow, 1000, 64, 15};
  PieceRecord record(shape, u"\u00e9t\u00e9 \u65e5\u672c.mp4", u"video/mp4");
  // Pieces are kept as bits, eight to a byte, so 7 and 8 sit on either side of a byte's end, and
  // 14 is the last piece. The second 8 must not raise the count.
  for (std::uint64_t index : {0u, 7u, 8u, 14u, 8u}) record.Mark(index);
  PieceRecord read = PieceRecord::Parse(record.Bytes());
  EXPECT_EQ(read.Shape(), shape);
  EXPECT_EQ(read.ClientName(), record.ClientName());
  EXPECT_EQ(read.ContentType(), u"video/mp4");
  EXPECT_EQ(read.Arrived(), 4u) << "a piece marked twice counts once";
  for (std::uint64_t index = 0; index < 15; ++index)
    EXPECT_EQ(read.Has(index), index == 0 || index == 7 || index == 8 || index == 14) << index;
  EXPECT_FALSE(read.Complete());
  EXPECT_EQ(read.Bytes(), record.Bytes());
}

TEST(PieceRecord, DamageIsFound) {
  PieceRecord record(UploadShape{ChunkProtocol::Dropzone, 10, 4, 3}, u"a.bin", u"");
  record.Mark(1);
  const std::string bytes = record.Bytes();
  std::string pastTheCount = bytes;
  // The arrival bits come last in the record, lowest bit first. Three pieces use bits 0 to 2, so
  // bit 3 marks a piece that cannot exist.
  pastTheCount.back() = static_cast<char>(pastTheCount.back() | 0x08);  // piece 3 of 3 pieces
  std::string otherProtocol = bytes;
  // Writes at a fixed position, so this line depends on the order of the record's leading fields
  // and must follow any change to them.
  otherProtocol[10] = 9;
  // A record cut short, one with a byte too many and one with another first byte must all fail, as
  // must the empty text and the text that stands for a record already gone.
  for (const std::string& damaged : {std::string(), bytes.substr(0, bytes.size() - 1), bytes + "x", "X" + bytes.substr(1),
                                     pastTheCount, otherProtocol, std::string(kGoneRecord)}) {
    EXPECT_EQ(RaisedNumber([&] { PieceRecord::Parse(damaged); }), kRecordDamaged) << damaged.size();
  }
}

TEST(Expiry, AbandonedAfterItsTimeUntouched) {
  struct Case {
    std::int64_t lastWrite, now, abandonAfter;
    bool abandoned;
  };
  // The limit itself counts as abandoned: 87399 - 1000 = 86399 is still kept, 87400 - 1000 = 86400
  // is not. A last write later than `now`, as after the clock is set back, gives -1 and keeps the
  // upload.
  for (const Case& c : {Case{1000, 1000, 86400, false}, Case{1000, 87399, 86400, false}, Case{1000, 87400, 86400, true},
                        Case{1000, 1001, 1, true}, Case{1000, 999, 1, false}}) {
    EXPECT_EQ(Abandoned(c.lastWrite, c.now, c.abandonAfter), c.abandoned) << c.now - c.lastWrite;
  }
  // The interval follows the abandon time but stays between 1 and 60, so a time of 0 still leaves
  // a pause between sweeps.
  EXPECT_EQ(SweepInterval(86400), 60);
  EXPECT_EQ(SweepInterval(5), 5);
  EXPECT_EQ(SweepInterval(0), 1);
}

}  // namespace
}  // namespace form
