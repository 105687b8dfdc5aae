// The streaming multipart parser: a body fed whole and fed in pieces cut at random points gives the
// same parts, the same contents and the same verdict; each piece handed on is never empty, and the
// contents of a body that closes lie within it.
//
// Input: a flags byte (bit 0: headers of at most 64 bytes, bit 1: at most 3 parts), four bytes that
// seed the cutting, the boundary up to the first LF, then the body.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/multipart_parser.h"
#include "fuzz_support.h"

namespace upload::fuzz {

using form::ExtendedFileName;
using form::MultipartError;
using form::MultipartLimits;
using form::MultipartParser;
using form::PartHeader;
using form::PartSink;
using form::UsableBoundary;

namespace {

class Record final : public PartSink {
 public:
  void BeginPart(const PartHeader& header) override {
    FUZZ_CHECK(!open_);
    open_ = true;
    const ExtendedFileName& extended = header.extendedFileName;
    text += '\x01' + header.name + '\x02' + header.fileName + '\x02' + header.contentType + '\x02' +
            (header.hasFileName ? '1' : '0') + (extended.present ? '1' : '0') + (extended.wellFormed ? '1' : '0') +
            extended.charset + '\x02' + extended.bytes + '\x02' + extended.asSent + '\x03';
  }
  void PartData(std::string_view bytes) override {
    FUZZ_CHECK(open_);
    FUZZ_CHECK(!bytes.empty());
    contentBytes += bytes.size();
    text.append(bytes);
  }
  void EndPart() override {
    FUZZ_CHECK(open_);
    open_ = false;
    text += '\x04';
    ++parts;
  }
  std::string text;
  std::size_t contentBytes = 0;
  std::size_t parts = 0;

 private:
  bool open_ = false;
};

struct Run {
  Record record;
  bool finished = false;
  MultipartError error = MultipartError::None;
};

Run Parse(std::string_view boundary, std::string_view body, const MultipartLimits& limits,
          const std::vector<std::size_t>& cuts) {
  MultipartParser parser(boundary, limits);
  Run run;
  std::size_t from = 0;
  bool fed = true;
  for (std::size_t cut : cuts) {
    if (!fed) break;
    fed = parser.Feed(body.substr(from, cut - from), run.record);
    from = cut;
  }
  if (fed) fed = parser.Feed(body.substr(from), run.record);
  run.finished = fed && parser.Finish();
  run.error = parser.Error();
  return run;
}

}  // namespace

void FuzzOne(Reader& in) {
  const std::uint8_t flags = in.Byte();
  const std::uint32_t seed = static_cast<std::uint32_t>(in.Int32());
  std::string_view rest = in.Rest();
  const std::size_t lineEnd = rest.find('\n');
  if (lineEnd == std::string_view::npos) return;
  const std::string_view boundary = rest.substr(0, lineEnd);
  if (!UsableBoundary(boundary)) return;  // the library never parses with another
  const std::string_view body = rest.substr(lineEnd + 1);

  MultipartLimits limits;
  if (in.Bit(flags, 0)) limits.maxHeaderBytes = 64;
  if (in.Bit(flags, 1)) limits.maxParts = 3;

  const Run whole = Parse(boundary, body, limits, {});
  std::minstd_rand random(seed | 1);
  std::vector<std::size_t> cuts;
  for (std::size_t count = random() % 16; count > 0 && !body.empty(); --count) cuts.push_back(random() % (body.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  const Run split = Parse(boundary, body, limits, cuts);

  FUZZ_CHECK(whole.finished == split.finished);
  FUZZ_CHECK(whole.error == split.error);
  FUZZ_CHECK(whole.record.text == split.record.text);
  FUZZ_CHECK(whole.finished == (whole.error == MultipartError::None));
  if (whole.finished) {
    FUZZ_CHECK(whole.record.contentBytes <= body.size());
    FUZZ_CHECK(whole.record.parts <= limits.maxParts);
  }
  // Byte by byte, for bodies small enough to afford it.
  if (body.size() <= 2048) {
    std::vector<std::size_t> every;
    for (std::size_t at = 1; at < body.size(); ++at) every.push_back(at);
    const Run bytes = Parse(boundary, body, limits, every);
    FUZZ_CHECK(bytes.record.text == whole.record.text);
    FUZZ_CHECK(bytes.error == whole.error);
  }
}

}  // namespace upload::fuzz
