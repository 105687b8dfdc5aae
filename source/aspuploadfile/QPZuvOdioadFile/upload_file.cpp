#include "upload_file.h"

#include "asppage/page_codepage.h"
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "comframe/required.h"
#include "core/field_lookup.h"
#include "core/paths.h"
#include "system_text.h"

namespace qpupload {

using comframe::Bstr;
using portable::Error;
using comframe::Method;
using comframe::View;

namespace {

constexpr std::int32_t kFieldLookupError = 30001;
constexpr char16_t kFieldLookupSource[] = u"QPUploadFile";

void RebuildList(upload::ExtensionList& list, SAFEARRAY** items) {
  std::int32_t index = -1;
  comframe::ForEachElement(items, [&](const VARIANT& item) {
    ++index;
    list.entries.resize(index + 1);
    list.entries[index] = comframe::TextOf(item);
  });
  list.inForce = index != -1;
}

// An absent, Empty or Null argument becomes the empty name, which is then looked up like any other
// name.
std::u16string FieldName(const VARIANT* field) {
  if (!field) return {};
  const VARIANT& name = comframe::Dereferenced(*field);
  if (V_VT(&name) == VT_EMPTY || V_VT(&name) == VT_NULL) return {};
  return comframe::TextOf(name);
}

}  // namespace

HRESULT UploadFileObject::Initialize() {
  return Method(this, [&] {
    V_VT(totalBytes_.Get()) = VT_I2;
    V_I2(totalBytes_.Get()) = 0;
  });
}

STDMETHODIMP UploadFileObject::OnStartPage(IDispatch** PassedScriptingContext) {
  return Method(this, [&] {
    IDispatch* given = PassedScriptingContext ? *PassedScriptingContext : nullptr;
    context_ = given ? comframe::Required<IScriptingContext>(given) : nullptr;
    if (!context_) portable::Raise(portable::kObjectRequired);

    ComPtr<IRequest> request;
    comframe::Check(context_->get_Request(request.GetAddressOf()), context_.Get(), __uuidof(IScriptingContext));
    request_ = comframe::Required<IRequest>(request.Get());

    ComPtr<IResponse> response;
    comframe::Check(context_->get_Response(response.GetAddressOf()), context_.Get(), __uuidof(IScriptingContext));
    response_ = comframe::Required<IResponse>(response.Get());
  });
}

STDMETHODIMP UploadFileObject::UploadFile(VARIANT* vReturnAsString, VARIANT* vReturnString, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  // Detach gives the caller ownership of the BSTR.
  return Method(this, [&] { *result = Bstr(Upload(vReturnAsString, vReturnString)).Detach(); });
}

STDMETHODIMP UploadFileObject::AcceptableExtensions(SAFEARRAY** ParamFileExtentionList) {
  return Method(this, [&] { RebuildList(acceptable_, ParamFileExtentionList); });
}

STDMETHODIMP UploadFileObject::UnacceptableExtensions(SAFEARRAY** ParamFileExtentionList) {
  return Method(this, [&] { RebuildList(unacceptable_, ParamFileExtentionList); });
}

STDMETHODIMP UploadFileObject::get_MaxFileSize(LONG* result) {
  if (!result) return E_POINTER;
  *result = 0;
  return Method(this, [&] { *result = maxFileSize_; });
}

STDMETHODIMP UploadFileObject::put_MaxFileSize(LONG* MaximumBytes) {
  if (!MaximumBytes) return E_POINTER;
  return Method(this, [&] { maxFileSize_ = *MaximumBytes; });
}

STDMETHODIMP UploadFileObject::get_TargetPath(BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return Method(this, [&] { *result = Bstr(target_.targetPath).Detach(); });
}

STDMETHODIMP UploadFileObject::put_TargetPath(BSTR* sInput) {
  if (!sInput) return E_POINTER;
  return Method(this, [&] {
    std::u16string_view input = View(*sInput);
    // Empty input leaves both the earlier path and the flag as they were.
    if (input.empty()) return;
    target_.targetPath = upload::TargetPathFromInput(target_.targetPath, input);
    target_.targetPathSet = true;
  });
}

STDMETHODIMP UploadFileObject::get_FileFormField(BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return Method(this, [&] { *result = Bstr(fileFormField_).Detach(); });
}

STDMETHODIMP UploadFileObject::put_FileFormField(BSTR* strFileFormField) {
  if (!strFileFormField) return E_POINTER;
  // The assignment copies the characters, so nothing here depends on the caller's BSTR after the
  // call.
  return Method(this, [&] { fileFormField_ = View(*strFileFormField); });
}

STDMETHODIMP UploadFileObject::put_TargetFileName(BSTR* strFileIn) {
  if (!strFileIn) return E_POINTER;
  return Method(this, [&] { target_.targetFileName = View(*strFileIn); });
}

STDMETHODIMP UploadFileObject::get_TargetFileName(BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return Method(this, [&] { *result = Bstr(target_.targetFileName).Detach(); });
}

STDMETHODIMP UploadFileObject::RequestField(VARIANT* Formfield, VARIANT* result) {
  if (!result) return E_POINTER;
  VariantInit(result);
  return Method(this, [&] {
    std::u16string value;
    try {
      value = LookUpField(Formfield);
    } catch (...) {
      throw Error{kFieldLookupError, kFieldLookupSource, portable::NumberAndDescription(portable::CaughtError())};
    }
    comframe::Variant text(value);
    *result = text.Detach();
  });
}

std::u16string UploadFileObject::LookUpField(VARIANT* field) {
  std::u16string refused = CaptureIfNeeded();
  if (!refused.empty()) throw Error{kFieldLookupError, {}, refused};
  const std::u16string name = FieldName(field);
  const UINT codePage = asppage::PageCodePage(response_.Get());
  if (codePage == GetACP()) return upload::LookupField(RequestText(), name, SystemUpcase);
  // The body holds the name as the page's code page writes it; a name it cannot write is in no body.
  const std::string nameBytes = comframe::EncodeText(name, codePage);
  if (comframe::DecodeBytes(nameBytes, codePage) != name) return {};
  const std::optional<std::u16string_view> value =
      upload::FieldValueOf(RequestText(), comframe::ByteCharsOf(nameBytes), SystemUpcase);
  return value ? DecodeStretch(*value, codePage) : std::u16string();
}

STDMETHODIMP UploadFileObject::Initialise(BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  // Calls Capture directly, without the check in CaptureIfNeeded for an earlier capture.
  return Method(this, [&] { *result = Bstr(Capture()).Detach(); });
}

}  // namespace qpupload
