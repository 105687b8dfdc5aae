/*
 * Turns a multipart body, fed in chunks, into whole fields held in memory and file contents passed
 * on to a store. Feed hands each chunk to the parser, which calls back BeginPart, PartData and
 * EndPart on this same object; inFile_, set as a part begins, tells the other two where the bytes
 * belong. Finish must follow the last chunk, since only then does a body cut short show.
 */
#include "core/form_reader.h"

#include "core/form_errors.h"
#include "portable/error.h"

namespace form {

namespace {

// Bytes of a field's name as characters of their own values, for a description.
std::u16string Latin1Of(std::string_view text) {
  std::u16string characters;
  // The cast keeps a byte from 0x80 up from being sign-extended where char is signed: 0xE9 becomes
  // U+00E9, not U+FFE9.
  for (char byte : text) characters.push_back(static_cast<unsigned char>(byte));
  return characters;
}

std::u16string Decimal(std::uint64_t value) { return portable::Decimal(static_cast<std::int64_t>(value)); }

}  // namespace

// The store is held by reference, so it must outlive the reader; the limits are copied.
FormReader::FormReader(std::string_view boundary, const FormLimits& limits, ContentStore& store)
    : parser_(boundary, limits.multipart), limits_(limits), store_(store) {}

void FormReader::Feed(std::string_view bytes) {
  if (!parser_.Feed(bytes, *this)) RaiseParserError();
}

void FormReader::Finish() {
  if (!parser_.Finish()) RaiseParserError();
}

void FormReader::RaiseParserError() const {
  switch (parser_.Error()) {
    case MultipartError::HeaderTooLong:
      RaiseFormError(kPartHeaderTooLong,
                     u"A part's headers are longer than " + Decimal(limits_.multipart.maxHeaderBytes) +
                                             u" bytes");
    case MultipartError::TooManyParts:
      RaiseFormError(kTooManyParts, u"The form has more than " + Decimal(limits_.multipart.maxParts) + u" parts");
    case MultipartError::BadPartHeader:
      RaiseFormError(kMalformedBody, u"Malformed request body: a part without a form-data header");
    case MultipartError::BadDelimiterLine:
      RaiseFormError(kMalformedBody, u"Malformed request body: a delimiter line with something after it");
    // Both cases leave the switch for the raise below it, so no path returns, as [[noreturn]]
    // demands.
    case MultipartError::NoClosingDelimiter:
    case MultipartError::None:
      break;
  }
  RaiseFormError(kMalformedBody, u"Malformed request body: it ends before its closing delimiter");
}

void FormReader::BeginPart(const PartHeader& header) {
  inFile_ = header.hasFileName;
  if (!inFile_) {
    fields_.push_back(FieldBytes{header.name, {}});
    return;
  }
  files_.push_back(FileBytes{header, 0, 0});
  files_.back().content = store_.Open();
}

void FormReader::PartData(std::string_view bytes) {
  if (!inFile_) {
    std::string& value = fields_.back().value;
    // Checked before the append, so a value never grows past the limit; one of exactly
    // maxFieldSize bytes is still accepted.
    if (value.size() + bytes.size() > limits_.maxFieldSize)
      RaiseFormError(kFieldTooLarge, u"The field \"" + Latin1Of(fields_.back().name) +
                                         u"\" is larger than MaxFieldSize (" + Decimal(limits_.maxFieldSize) + u" bytes)");
    value.append(bytes);
    return;
  }
  FileBytes& file = files_.back();
  // Counted before the write, so the chunk that crosses the limit never reaches the store.
  file.size += bytes.size();
  if (limits_.maxFileSize && file.size > limits_.maxFileSize)
    RaiseFormError(kFileTooLarge, u"A file of the field \"" + Latin1Of(file.header.name) +
                                      u"\" is larger than MaxFileSize (" + Decimal(limits_.maxFileSize) + u" bytes)");
  store_.Write(file.content, bytes);
}

void FormReader::EndPart() {
  if (!inFile_) return;
  FileBytes& file = files_.back();
  // A file input left empty sends a part with an empty name and no content: not a file.
  if (file.header.NamesNoFile() && file.size == 0) {
    // Discard also closes the content, so Close is skipped, and the entry leaves files_ so that
    // Files() doesn't list it.
    store_.Discard(file.content);
    files_.pop_back();
    return;
  }
  store_.Close(file.content);
}

}  // namespace form
