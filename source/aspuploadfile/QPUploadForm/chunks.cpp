/*
 * Puts together files that arrive in pieces, one request each. Add takes a form already read,
 * finds in its fields which piece it carries, checks that against the layout and gives it to a
 * PieceStore on Folder; the whole file comes out of the call that completes the upload. Has
 * answers from the query string alone whether a piece is stored, so it needs the request taken in
 * OnStartPage, which Add does not. Both need Folder set first, and both sweep the store before
 * using it.
 */
#include "chunks.h"

#include <cmath>

#include "asppage/server_variable.h"
#include "collections.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "comframe/required.h"
#include "core/chunks.h"
#include "core/file_names.h"
#include "core/form_errors.h"
#include "core/form_names.h"
#include "form.h"
#include "piece_store.h"
#include "save.h"

namespace qpform {

using comframe::Method;

namespace {

// Above 2^53 a double cannot hold every whole number: 9007199254740993 would be kept as
// 9007199254740992.
constexpr double kMostExactBytes = 9007199254740992.0;  // 2^53

// An object without IReadForm is refused as a type mismatch. Every result but S_OK counts as a
// form not yet read, S_FALSE included, which SUCCEEDED would let through.
std::shared_ptr<FormData> ReadDataOf(IDispatch* form) {
  if (!form) portable::Raise(portable::kObjectRequired);
  ComPtr<IReadForm> readForm;
  if (FAILED(form->QueryInterface(__uuidof(IReadForm), reinterpret_cast<void**>(readForm.GetAddressOf()))))
    portable::Raise(portable::kTypeMismatch, u"Add takes a QPUploadForm.Form");
  std::shared_ptr<FormData> data;
  if (readForm->ReadFormData(&data) != S_OK)
    form::RaiseFormError(form::kNotRead, u"The form has not been read: call Read first");
  return data;
}

// The first value of a field, as each protocol sends one.
form::FieldFinder FieldsOf(const FormData& data) {
  // The finder refers to the data without owning it, so it must not outlive the FormData. A field
  // with no values counts as absent.
  return [&data](std::u16string_view name) -> std::optional<std::u16string> {
    const Field* field = FindField(data, std::u16string(name));
    if (!field || field->values.empty()) return std::nullopt;
    return field->values.front();
  };
}

[[noreturn]] void RaiseNoPiece() {
  portable::Raise(form::kNoPiece,
                  u"The request names no piece of a file sent in pieces (dzuuid, resumableIdentifier or flowIdentifier)");
}

}  // namespace

STDMETHODIMP ChunksObject::OnStartPage(IUnknown* context) {
  return Method(this, [&] {
    ComPtr<IScriptingContext> scripting = comframe::Required<IScriptingContext>(context);
    ComPtr<IRequest> request;
    comframe::Check(scripting->get_Request(request.GetAddressOf()), scripting.Get(), __uuidof(IScriptingContext));
    request_ = comframe::Required<IRequest>(request.Get());
  });
}

STDMETHODIMP ChunksObject::OnEndPage() {
  return Method(this, [&] { request_.Reset(); });
}

STDMETHODIMP ChunksObject::get_Folder(BSTR* folder) { return GetText(folder, folder_); }
STDMETHODIMP ChunksObject::put_Folder(BSTR folder) {
  return Method(this, [&] { folder_ = comframe::View(folder); });
}

STDMETHODIMP ChunksObject::get_MaxTotalSize(double* bytes) { return GetValue(bytes, maxTotalSize_); }
STDMETHODIMP ChunksObject::put_MaxTotalSize(double bytes) {
  return Method(this, [&] {
    // The range test is negated so that NaN, which fails every comparison, is refused too. 1.5
    // passes the range but not the floor test.
    if (!(bytes >= 0 && bytes <= kMostExactBytes) || std::floor(bytes) != bytes)
      portable::Raise(portable::kInvalidArgument, u"MaxTotalSize is a whole number of bytes, 0 or more (0: no limit)");
    maxTotalSize_ = bytes;
  });
}

STDMETHODIMP ChunksObject::get_AbandonAfter(LONG* seconds) { return GetValue(seconds, abandonAfter_); }
STDMETHODIMP ChunksObject::put_AbandonAfter(LONG seconds) {
  return Method(this, [&] {
    if (seconds < 1) portable::Raise(portable::kInvalidArgument, u"AbandonAfter is 1 second or more");
    abandonAfter_ = seconds;
  });
}

// Checked on each Add and Has rather than in put_Folder, so a folder removed after it was set is
// still reported.
std::wstring ChunksObject::FolderPath() const {
  if (folder_.empty()) portable::Raise(portable::kInvalidArgument, u"Set Folder to the folder that keeps the pieces");
  const std::wstring folder = qpform::FolderPath(folder_);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    portable::Raise(portable::kPathNotFound, u"The folder of the pieces \"" + folder_ + u"\" does not exist");
  return folder;
}

STDMETHODIMP ChunksObject::Add(IDispatch* form, IDispatch** file) {
  if (!file) return E_POINTER;
  *file = nullptr;
  return Method(this, [&] {
    std::shared_ptr<FormData> data = ReadDataOf(form);
    std::optional<form::PieceClaim> claim = form::ReadPieceClaim(FieldsOf(*data));
    if (!claim) RaiseNoPiece();
    if (data->files.empty()) portable::Raise(form::kNoPiece, u"The piece's form holds no file");
    const UploadedFile& part = *data->files.front();
    // The cast loses nothing, as put_MaxTotalSize admits only whole numbers from 0 to 2^53.
    const form::PieceLayout layout = form::LayoutOf(*claim, static_cast<std::uint64_t>(maxTotalSize_));
    form::CheckPieceLength(layout, part.size);

    PieceStore store(FolderPath());
    store.Sweep(abandonAfter_);
    // Resumable and Flow name the file in a field of their own, as some browsers name no piece.
    const std::u16string& clientName = claim->fileName.empty() ? part.clientName : claim->fileName;
    std::optional<FinishedUpload> finished =
        store.Add(*claim, layout, part.content->Path(), clientName, part.contentType);
    // The upload is still incomplete: the call succeeds and the file stays null, which is how the
    // page knows to wait for more pieces.
    if (!finished) return;
    auto whole = std::make_shared<UploadedFile>();
    whole->content = std::make_shared<StoredContent>(std::move(finished->file));
    // The field name is the one in this last request, while the client name, type and size are
    // those the store gives for the whole upload.
    whole->field = part.field;
    whole->clientName = finished->clientName;
    whole->fileName = upload::SafeFileName(whole->clientName);
    whole->contentType = finished->contentType;
    whole->size = finished->size;
    *file = NewFile(*data, std::move(whole));
  });
}

STDMETHODIMP ChunksObject::Has(VARIANT_BOOL* arrived) {
  if (!arrived) return E_POINTER;
  *arrived = VARIANT_FALSE;
  return Method(this, [&] {
    if (!request_) portable::Raise(portable::kObjectRequired);
    comframe::Variant value = asppage::ServerVariable(request_.Get(), u"QUERY_STRING");
    std::string query;
    // Each UTF-16 unit becomes one byte: unit 233 is kept as byte 0xE9, and a unit above 255
    // becomes '?'.
    for (char16_t unit : comframe::TextOf(*value.Get())) query.push_back(unit < 256 ? static_cast<char>(unit) : '?');
    std::optional<form::PieceClaim> claim =
        form::ReadPieceClaim([&query](std::u16string_view name) { return form::QueryValue(query, name); });
    if (!claim) RaiseNoPiece();
    // The layout itself is not needed here; the call is made only for the errors it can raise,
    // under the same size limit as in Add.
    form::LayoutOf(*claim, static_cast<std::uint64_t>(maxTotalSize_));
    PieceStore store(FolderPath());
    store.Sweep(abandonAfter_);
    *arrived = store.Has(*claim) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

}  // namespace qpform
