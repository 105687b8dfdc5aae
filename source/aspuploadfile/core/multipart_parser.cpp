#include "core/multipart_parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/text.h"

namespace form {

using upload::EqualsIgnoringAsciiCase;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlockEnd = "\r\n\r\n";
constexpr std::size_t kLongestBoundary = 200;  // 70 by the rules; some tools make longer ones
constexpr std::size_t kLongestDelimiterLine = 256;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// How a header line's quoted values are read: the first way that parses the whole line wins.
enum class Quoting {
  Escapes,  // \" and \\ stand for " and \ (as curl sends them; any other backslash is kept)
  Literal,  // every backslash is itself (browsers send a backslash as it is)
  // As Literal, and a quoted filename runs to the line's last quote (.NET's WebClient sends a
  // quote in a name unescaped).
  FileNameToLastQuote,
};

// A parameter value at the front of `text`: a quoted string or a token up to the next ';'. False
// for a quoted string that never closes.
bool TakeValue(std::string_view& text, std::string& value, Quoting quoting, bool toLastQuote = false) {
  value.clear();
  if (text.empty() || text.front() != '"') {
    std::size_t end = std::min(text.find(';'), text.size());
    value = std::string(Trimmed(text.substr(0, end)));
    text.remove_prefix(end);
    return true;
  }
  if (toLastQuote) {
    std::size_t last = text.rfind('"');
    if (last == 0) return false;
    value = std::string(text.substr(1, last - 1));
    text.remove_prefix(last + 1);
    return true;
  }
  for (std::size_t at = 1; at < text.size(); ++at) {
    char c = text[at];
    if (c == '"') {
      text.remove_prefix(at + 1);
      return true;
    }
    if (quoting == Quoting::Escapes && c == '\\' && at + 1 < text.size() && (text[at + 1] == '"' || text[at + 1] == '\\'))
      c = text[++at];
    value.push_back(c);
  }
  return false;
}

// Appends the bytes of a percent-encoded text; false for an escape that is not two hex digits.
bool AppendPercentDecoded(std::string_view encoded, std::string& bytes) {
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    if (encoded[at] != '%') {
      bytes.push_back(encoded[at]);
      continue;
    }
    if (at + 2 >= encoded.size()) return false;
    int high = upload::HexValue(static_cast<unsigned char>(encoded[at + 1]));
    int low = upload::HexValue(static_cast<unsigned char>(encoded[at + 2]));
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
    at += 2;
  }
  return true;
}

// One piece of an extended file name: filename* alone is piece 0 of one; filename*N and filename*N*
// are continuations, the trailing star marking a percent-encoded piece.
struct NamePiece {
  bool encoded = false;
  std::string value;
};
using NamePieces = std::vector<std::optional<NamePiece>>;  // by number; a piece not sent is empty

// The piece number of a continuation key after "filename*", as RFC 2231 writes it (no leading
// zero), below 1000: a header block of 16 KB holds fewer pieces.
bool PieceNumber(std::string_view digits, std::size_t& number) {
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits.front() == '0')) return false;
  number = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + static_cast<std::size_t>(digit - '0');
  }
  return true;
}

// A continuation, filename*N or filename*N*, kept under its number (the first of a number counts,
// as for the other parameters); another key is none.
void KeepContinuation(std::string_view key, std::string value, NamePieces& pieces) {
  constexpr std::string_view prefix = "filename*";
  if (key.substr(0, prefix.size()) != prefix) return;
  std::string_view digits = key.substr(prefix.size());
  const bool encoded = !digits.empty() && digits.back() == '*';
  if (encoded) digits.remove_suffix(1);
  std::size_t number = 0;
  if (!PieceNumber(digits, number)) return;
  if (number >= pieces.size()) pieces.resize(number + 1);
  if (!pieces[number]) pieces[number] = NamePiece{encoded, std::move(value)};
}

// The pieces, in order, as one name: the charset from the first piece when it is encoded.
ExtendedFileName JoinedName(const NamePieces& pieces) {
  ExtendedFileName name;
  name.present = true;
  bool wellFormed = true;
  for (std::size_t number = 0; number < pieces.size(); ++number) {
    if (!pieces[number]) {
      wellFormed = false;  // a piece missing: the name cannot be trusted whole
      continue;
    }
    const NamePiece& piece = *pieces[number];
    name.asSent += piece.value;
    if (!piece.encoded) {
      name.bytes += piece.value;
      continue;
    }
    std::string_view encoded = piece.value;
    if (number == 0) {
      std::size_t first = encoded.find('\''), second = first == std::string_view::npos ? first : encoded.find('\'', first + 1);
      if (second == std::string_view::npos || first == 0) {
        wellFormed = false;
        continue;
      }
      name.charset = std::string(encoded.substr(0, first));
      encoded.remove_prefix(second + 1);
    } else if (name.charset.empty()) {
      wellFormed = false;  // an encoded piece without the charset of an encoded first one
    }
    wellFormed = AppendPercentDecoded(encoded, name.bytes) && wellFormed;
  }
  name.wellFormed = wellFormed;
  if (!wellFormed) name.bytes.clear();
  return name;
}

// With `quoteEndsKeys`, a parameter's name that holds a quote shows that a quoted value ended too early.
bool ParseDisposition(std::string_view value, PartHeader& header, Quoting quoting, bool quoteEndsKeys) {
  std::size_t semicolon = std::min(value.find(';'), value.size());
  if (!EqualsIgnoringAsciiCase(Trimmed(value.substr(0, semicolon)), "form-data")) return false;
  value.remove_prefix(semicolon);
  bool haveName = false, haveFileName = false;
  NamePieces whole, continued;  // filename* alone; filename*0, filename*1...
  while (!value.empty()) {
    while (!value.empty() && (value.front() == ';' || IsBlank(value.front()))) value.remove_prefix(1);
    if (value.empty()) break;
    std::size_t equals = value.find('=');
    if (equals == std::string_view::npos) return false;
    std::string key(Trimmed(value.substr(0, equals)));
    if (quoteEndsKeys && key.find('"') != std::string::npos) return false;
    std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
    value.remove_prefix(equals + 1);
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    std::string parameter;
    const bool toLastQuote = quoting == Quoting::FileNameToLastQuote && key == "filename";
    if (!TakeValue(value, parameter, quoting, toLastQuote)) return false;
    if (key == "name" && !haveName) {
      header.name = parameter;
      haveName = true;
    } else if (key == "filename" && !haveFileName) {
      header.fileName = parameter;
      header.hasFileName = haveFileName = true;
    } else if (key == "filename*") {
      if (whole.empty()) whole.push_back(NamePiece{true, std::move(parameter)});
    } else {
      KeepContinuation(key, std::move(parameter), continued);
    }
  }
  // filename* alone is the usual form; its continuations come next; either is preferred to filename.
  if (!whole.empty() || !continued.empty()) header.extendedFileName = JoinedName(whole.empty() ? continued : whole);
  if (header.extendedFileName.present) header.hasFileName = true;
  return true;
}

// Browsers send a backslash as it is and a quote as %22, so a name that ends in a backslash (a
// file "report\", or a 932 or 936 character whose second byte is 0x5C) would, read with escapes,
// swallow its closing quote; and a quote sent as it is ends a quoted name too early. A header
// that does not parse one way is read again the next; the last two ways take what a stray quote
// leaves, as the reading before these mends did.
bool ParseDisposition(std::string_view value, PartHeader& header) {
  const PartHeader before = header;
  constexpr struct {
    Quoting quoting;
    bool quoteEndsKeys;
  } ways[] = {{Quoting::Escapes, true}, {Quoting::Literal, true}, {Quoting::FileNameToLastQuote, true},
              {Quoting::Escapes, false}, {Quoting::Literal, false}};
  for (const auto& way : ways) {
    if (ParseDisposition(value, header, way.quoting, way.quoteEndsKeys)) return true;
    header = before;
  }
  return false;
}

}  // namespace

std::string BoundaryOf(std::string_view contentType) {
  std::size_t semicolon = std::min(contentType.find(';'), contentType.size());
  if (!EqualsIgnoringAsciiCase(Trimmed(contentType.substr(0, semicolon)), "multipart/form-data")) return {};
  std::string_view rest = contentType.substr(semicolon);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ';' || IsBlank(rest.front()))) rest.remove_prefix(1);
    std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return {};
    std::string_view key = Trimmed(rest.substr(0, equals));
    rest.remove_prefix(equals + 1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    std::string value;
    if (!TakeValue(rest, value, Quoting::Escapes)) return {};
    if (!EqualsIgnoringAsciiCase(key, "boundary")) continue;
    return UsableBoundary(value) ? value : std::string();
  }
  return {};
}

bool UsableBoundary(std::string_view boundary) {
  return !boundary.empty() && boundary.size() <= kLongestBoundary &&
         std::none_of(boundary.begin(), boundary.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

bool ParsePartHeader(std::string_view block, PartHeader& header) {
  header = PartHeader();
  bool disposition = false;
  // Lines that start with white space continue the one before (obsolete folding).
  std::string line;
  auto takeLine = [&]() -> bool {
    if (line.empty()) return true;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    std::string_view name = Trimmed(std::string_view(line).substr(0, colon));
    std::string_view value = Trimmed(std::string_view(line).substr(colon + 1));
    if (EqualsIgnoringAsciiCase(name, "content-disposition")) {
      if (disposition || !ParseDisposition(value, header)) return false;
      disposition = true;
    } else if (EqualsIgnoringAsciiCase(name, "content-type")) {
      header.contentType = std::string(value);
    }
    line.clear();
    return true;
  };
  while (!block.empty()) {
    std::size_t end = std::min(block.find(kLineEnd), block.size());
    std::string_view next = block.substr(0, end);
    block.remove_prefix(std::min(end + kLineEnd.size(), block.size()));
    if (!next.empty() && IsBlank(next.front()) && !line.empty()) {
      line += ' ';
      line += Trimmed(next);
      continue;
    }
    if (!takeLine()) return false;
    line = std::string(next);
  }
  return takeLine() && disposition;
}

MultipartParser::MultipartParser(std::string_view boundary, MultipartLimits limits)
    : delimiter_(std::string("\r\n--") + std::string(boundary)), limits_(limits) {
  // The first delimiter opens the body without a line end before it: count one as seen.
  matched_ = kLineEnd.size();
}

bool MultipartParser::Fail(MultipartError error) {
  state_ = State::Failed;
  error_ = error;
  return false;
}

std::size_t MultipartParser::ScanForDelimiter(std::string_view bytes, PartSink* sink) {
  const std::size_t size = bytes.size(), length = delimiter_.size();
  const char* data = bytes.data();
  auto emit = [&](std::size_t from, std::size_t to) {
    if (sink && to > from) sink->PartData(bytes.substr(from, to - from));
  };
  // A delimiter begun at the end of the last bytes.
  if (matched_ > 0) {
    std::size_t wanted = length - matched_, present = std::min(wanted, size);
    if (std::memcmp(delimiter_.data() + matched_, data, present) == 0) {
      matched_ = present == wanted ? length : matched_ + present;
      return present;
    }
    // It was content after all. The delimiter holds a CR only at its start, so no delimiter can
    // begin inside the bytes carried over.
    if (sink) sink->PartData(std::string_view(delimiter_).substr(0, matched_));
    matched_ = 0;
  }
  std::size_t spanStart = 0, at = 0;
  while (at < size) {
    const void* found = std::memchr(data + at, '\r', size - at);
    if (!found) break;
    std::size_t cr = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::size_t present = std::min(length, size - cr);
    if (std::memcmp(delimiter_.data(), data + cr, present) == 0) {
      emit(spanStart, cr);
      matched_ = present;
      return cr + present;
    }
    at = cr + 1;
  }
  emit(spanStart, size);
  return size;
}

std::size_t MultipartParser::ReadDelimiterLine(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    char c = bytes[at];
    if (line_.size() >= kLongestDelimiterLine) {
      Fail(MultipartError::BadDelimiterLine);
      return at;
    }
    if (line_.empty() && c == '-') {
      line_.push_back(c);
      continue;
    }
    if (line_ == "-") {  // the closing delimiter's second dash, or nothing
      if (c != '-') {
        Fail(MultipartError::BadDelimiterLine);
        return at;
      }
      state_ = State::Epilogue;
      return at + 1;
    }
    if (!line_.empty() && line_.back() == '\r') {
      if (c != '\n') {
        Fail(MultipartError::BadDelimiterLine);
        return at;
      }
      line_.clear();
      state_ = State::Headers;
      return at + 1;
    }
    if (c != '\r' && !IsBlank(c)) {
      Fail(MultipartError::BadDelimiterLine);
      return at;
    }
    line_.push_back(c);
  }
  return bytes.size();
}

std::size_t MultipartParser::ReadHeaders(std::string_view bytes, PartSink& sink) {
  const std::size_t before = line_.size();
  const std::size_t most = limits_.maxHeaderBytes + kBlockEnd.size();
  const std::size_t room = most - std::min(before, most);
  line_.append(bytes.substr(0, room));
  std::size_t end = std::string::npos;
  if (line_.compare(0, kLineEnd.size(), kLineEnd) == 0) {
    end = 0;  // no header at all
  } else {
    std::size_t found = line_.find(kBlockEnd, before >= 3 ? before - 3 : 0);
    if (found != std::string::npos) end = found + kLineEnd.size();
  }
  if (end == std::string::npos || end > limits_.maxHeaderBytes) {
    // Without the end yet, the block is too long once no end could start early enough.
    if (end != std::string::npos || line_.size() >= limits_.maxHeaderBytes + kLineEnd.size()) {
      Fail(MultipartError::HeaderTooLong);
      return 0;
    }
    return bytes.size();
  }
  const std::size_t consumed = end + kLineEnd.size() - before;
  PartHeader header;
  if (!ParsePartHeader(std::string_view(line_).substr(0, end == 0 ? 0 : end - kLineEnd.size()), header)) {
    Fail(MultipartError::BadPartHeader);
    return 0;
  }
  if (++parts_ > limits_.maxParts) {
    Fail(MultipartError::TooManyParts);
    return 0;
  }
  line_.clear();
  state_ = State::Content;
  sink.BeginPart(header);
  return consumed;
}

bool MultipartParser::Feed(std::string_view bytes, PartSink& sink) {
  while (!bytes.empty()) {
    std::size_t consumed = 0;
    switch (state_) {
      case State::Failed: return false;
      case State::Epilogue: return true;
      case State::Preamble:
      case State::Content: {
        const bool inPart = state_ == State::Content;
        consumed = ScanForDelimiter(bytes, inPart ? &sink : nullptr);
        if (matched_ == delimiter_.size()) {
          matched_ = 0;
          line_.clear();
          state_ = State::DelimiterLine;
          if (inPart) sink.EndPart();
        }
        break;
      }
      case State::DelimiterLine: consumed = ReadDelimiterLine(bytes); break;
      case State::Headers: consumed = ReadHeaders(bytes, sink); break;
    }
    if (state_ == State::Failed) return false;
    bytes.remove_prefix(consumed);
  }
  return state_ != State::Failed;
}

bool MultipartParser::Finish() {
  if (state_ == State::Epilogue) return true;
  if (state_ != State::Failed) Fail(MultipartError::NoClosingDelimiter);
  return false;
}

}  // namespace form
