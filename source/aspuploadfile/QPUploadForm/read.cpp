// Read: the body through Request.BinaryRead, a chunk at a time, parsed as it arrives; file contents
// go to temporary files, so memory stays bounded by the chunk whatever the body's size. When
// anything fails, every temporary file made so far is removed and the form stays unread.
#include <algorithm>

#include "asppage/server_variable.h"
#include "charsets.h"
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/ownership.h"
#include "comframe/raise.h"
#include "core/file_names.h"
#include "core/form_errors.h"
#include "core/form_names.h"
#include "form.h"
#include "save.h"
#include "temp_files.h"

namespace qpform {

using form::RaiseFormError;

namespace {

constexpr LONG kChunk = 64 * 1024;

// An empty setting means the system's folder, asked for at each Read.
std::wstring TempFolderPath(std::u16string_view folder) { return folder.empty() ? SystemTempFolder() : FolderPath(folder); }

void AddField(std::vector<Field>& fields, std::u16string name, std::u16string value) {
  // The first spelling of a name stays: a=1, b=2, A=3 gives the field a with the values 1 and 3,
  // then b with 2.
  for (Field& field : fields) {
    if (SameName(field.name, name)) {
      field.values.push_back(std::move(value));
      return;
    }
  }
  fields.push_back(Field{std::move(name), {std::move(value)}});
}

void RequireBodyWithin(LONG total, LONG maxBodySize) {
  // A body of exactly MaxBodySize passes; with the default, 10000000 bytes are read and 10000001
  // raise.
  if (total > maxBodySize)
    RaiseFormError(form::kBodyTooLarge, u"The request body of " + portable::Decimal(total) +
                                            u" bytes is larger than MaxBodySize (" + portable::Decimal(maxBodySize) +
                                            u" bytes)");
}

// Reads the body a chunk at a time into the reader, up to the `total` bytes announced.
void FeedBody(IRequest* request, LONG total, form::FormReader& reader) {
  // Counts down by what really arrived, not by what was asked for. With full answers, 150000 bytes
  // come as 65536, 65536 and 18928.
  for (LONG left = total; left > 0;) {
    comframe::Variant count(std::min(left, kChunk));
    comframe::Variant answer;
    comframe::Check(request->BinaryRead(count.Get(), answer.Put()), request, __uuidof(IRequest));
    std::string_view bytes = comframe::BytesOf(*answer.Get());
    // An empty answer would leave the count unchanged and the loop without an end, so it is raised
    // as a body cut short.
    if (bytes.empty())
      RaiseFormError(form::kMalformedBody, u"Malformed request body: it ended before the " +
                                               portable::Decimal(total) + u" bytes announced");
    // Cuts off anything beyond the announced size, which keeps the count from going below 0. The
    // view points into the answer and has to be fed before the next turn.
    bytes = bytes.substr(0, static_cast<std::size_t>(left));
    reader.Feed(bytes);
    left -= static_cast<LONG>(bytes.size());
  }
}

void TakeFields(const form::FormReader& reader, UINT codePage, FormData& data) {
  for (const form::FieldBytes& field : reader.Fields())
    AddField(data.fields, comframe::DecodeBytes(field.name, codePage), comframe::DecodeBytes(field.value, codePage));
}

// Each file's names in the page's code page (or the charset its extended name gives), and its
// temporary file, which the file's content owns from now on.
void TakeFiles(const form::FormReader& reader, TempFileStore& store, UINT codePage, FormData& data) {
  SystemCharsets charsets;
  const form::CharsetDecoder decodeCharset = [&](std::string_view charset, std::string_view bytes, std::u16string& text) {
    return charsets.Decode(charset, bytes, text);
  };
  const form::PageDecoder decodePage = [&](std::string_view bytes) { return comframe::DecodeBytes(bytes, codePage); };
  for (const form::FileBytes& part : reader.Files()) {
    auto file = std::make_shared<UploadedFile>();
    file->field = comframe::DecodeBytes(part.header.name, codePage);
    form::ClientName client = form::ClientNameOf(part.header, decodeCharset, decodePage);
    file->clientName = std::move(client.text);
    // A name that could not be decoded leaves fileName empty, the same as a name that is not a
    // plain file name.
    if (client.decoded) file->fileName = upload::SafeFileName(file->clientName);
    file->contentType = comframe::DecodeBytes(part.header.contentType, codePage);
    file->size = part.size;
    // From here the file lives as long as its content does, no longer as long as the store.
    file->content = std::make_shared<StoredContent>(store.HandOver(part.content));
    data.files.push_back(std::move(file));
  }
}

}  // namespace

std::string UploadFormObject::ContentType() {
  comframe::Variant value = asppage::ServerVariable(request_.Get(), u"CONTENT_TYPE");
  const VARIANT& found = comframe::Dereferenced(*value.Get());
  // A variable that is not a text counts as an empty content type.
  if (V_VT(&found) != VT_BSTR) return {};
  std::u16string_view text = comframe::View(V_BSTR(&found));
  std::string bytes;
  // Each unit becomes one byte, with ? for those outside ASCII, so the header keeps its length for
  // the search for the boundary.
  for (char16_t unit : text) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  return bytes;
}

STDMETHODIMP UploadFormObject::Read() {
  return comframe::Method(this, [&] {
    // Failed is refused as well: part of the body may be consumed by then, so a second attempt
    // could not start at its beginning.
    if (state_ != State::NotRead)
      RaiseFormError(form::kReadTwice, u"The form has been read already: a request body can be read once");
    // Set before the steps, so that an error raised by any of them leaves the form Failed without
    // a handler here.
    state_ = State::Failed;
    ReadSteps();
    state_ = State::Read;
  });
}

void UploadFormObject::ReadSteps() {
  if (!request_) portable::Raise(portable::kObjectRequired);
  LONG total = 0;
  comframe::Check(request_->get_TotalBytes(&total), request_.Get(), __uuidof(IRequest));
  totalBytes_ = total;
  // Comes before the first BinaryRead, so a body that is too large is refused without reading it.
  RequireBodyWithin(total, maxBodySize_);
  const std::string boundary = form::BoundaryOf(ContentType());
  if (boundary.empty())
    RaiseFormError(form::kNotMultipart, u"The request is not a form posted as multipart/form-data");
  // Taken once, so that all names and values of the form are decoded alike.
  const UINT codePage = CodePageInForce();

  form::FormLimits limits;
  // The setters admit no negative limit, so the casts keep the value.
  limits.maxFieldSize = static_cast<std::uint64_t>(maxFieldSize_);
  limits.maxFileSize = static_cast<std::uint64_t>(maxFileSize_);
  const std::wstring tempFolder = TempFolderPath(tempFolder_);
  RemoveStaleTemporaryFiles(tempFolder);
  // Declared before the reader, which works with it, and so destroyed after it; it still holds the
  // files not handed over when a later step raises.
  TempFileStore store(tempFolder);
  form::FormReader reader(boundary, limits, store);
  FeedBody(request_.Get(), total, reader);
  reader.Finish();

  // Built aside and put into data_ only as the last step, so a failure while decoding leaves no
  // half-filled form.
  auto data = std::make_shared<FormData>();
  // The same list and numbers go on in the new data, so an AcceptableExtensions call before or
  // after Read reaches its files.
  data->acceptableExtensions = data_->acceptableExtensions;
  data->savedNumbers = data_->savedNumbers;
  TakeFields(reader, codePage, *data);
  TakeFiles(reader, store, codePage, *data);
  data_ = std::move(data);
}

}  // namespace qpform
