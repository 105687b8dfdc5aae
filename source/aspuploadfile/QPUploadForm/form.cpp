/*
 * Serves the page's calls on the form around its one Read: limits, temporary folder and code page
 * are stored beforehand, and fields and files are answered from data_ afterwards. OnStartPage has
 * to run before Read, because it supplies the request that the body comes from. The content is
 * reached through the state check in ReadData or the one in ReadFormData. Collections handed out
 * share data_ with the form.
 */
#include "form.h"

#include "asppage/page_codepage.h"
#include "collections.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "comframe/required.h"
#include "core/form_errors.h"

namespace qpform {

using comframe::Method;

namespace {

void CheckLimit(LONG bytes) {
  if (bytes < 0) portable::Raise(portable::kInvalidArgument, u"A size limit is 0 or more bytes");
}

}  // namespace

STDMETHODIMP UploadFormObject::OnStartPage(IUnknown* context) {
  return Method(this, [&] {
    ComPtr<IScriptingContext> scripting = comframe::Required<IScriptingContext>(context);
    ComPtr<IRequest> request;
    comframe::Check(scripting->get_Request(request.GetAddressOf()), scripting.Get(), __uuidof(IScriptingContext));
    ComPtr<IResponse> response;
    comframe::Check(scripting->get_Response(response.GetAddressOf()), scripting.Get(), __uuidof(IScriptingContext));
    request_ = comframe::Required<IRequest>(request.Get());
    response_ = response;  // only read for its code page, by name
  });
}

STDMETHODIMP UploadFormObject::OnEndPage() {
  return Method(this, [&] {
    // Read raises kObjectRequired once the request is let go, while data already read stays in
    // data_ and can still be asked for.
    request_.Reset();
    response_.Reset();
  });
}

STDMETHODIMP UploadFormObject::ReadFormData(std::shared_ptr<FormData>* data) {
  if (!data) return E_POINTER;
  // S_FALSE is a success code and leaves *data untouched, so a caller has to compare with S_OK.
  if (state_ != State::Read) return S_FALSE;
  *data = data_;
  return S_OK;
}

STDMETHODIMP UploadFormObject::Item(VARIANT name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  return Method(this, [&] { *value = JoinedValues(FieldOfKey(ReadData(), name)); });
}

STDMETHODIMP UploadFormObject::get_MaxBodySize(LONG* bytes) { return GetValue(bytes, maxBodySize_); }
STDMETHODIMP UploadFormObject::put_MaxBodySize(LONG bytes) {
  return Method(this, [&] { CheckLimit(bytes); maxBodySize_ = bytes; });
}
STDMETHODIMP UploadFormObject::get_MaxFieldSize(LONG* bytes) { return GetValue(bytes, maxFieldSize_); }
STDMETHODIMP UploadFormObject::put_MaxFieldSize(LONG bytes) {
  return Method(this, [&] { CheckLimit(bytes); maxFieldSize_ = bytes; });
}
STDMETHODIMP UploadFormObject::get_MaxFileSize(LONG* bytes) { return GetValue(bytes, maxFileSize_); }
STDMETHODIMP UploadFormObject::put_MaxFileSize(LONG bytes) {
  return Method(this, [&] { CheckLimit(bytes); maxFileSize_ = bytes; });
}
// 0 until Read asks the request; set before the MaxBodySize check, so it also tells the size of a
// body refused as too large.
STDMETHODIMP UploadFormObject::get_TotalBytes(LONG* bytes) { return GetValue(bytes, totalBytes_); }

STDMETHODIMP UploadFormObject::get_TempFolder(BSTR* folder) { return GetText(folder, tempFolder_); }
STDMETHODIMP UploadFormObject::put_TempFolder(BSTR folder) {
  return Method(this, [&] { tempFolder_ = comframe::View(folder); });
}

STDMETHODIMP UploadFormObject::get_CodePage(LONG* codePage) {
  if (!codePage) return E_POINTER;
  *codePage = 0;
  // Answers the code page in force: with a stored 0 that is the page's, looked up anew at each
  // call.
  return Method(this, [&] { *codePage = static_cast<LONG>(CodePageInForce()); });
}
STDMETHODIMP UploadFormObject::put_CodePage(LONG codePage) {
  return Method(this, [&] {
    // 0 skips the check because it selects the page's code page; a negative number is checked as
    // its unsigned form, -1 as 4294967295.
    if (codePage != 0 && !IsValidCodePage(static_cast<UINT>(codePage)))
      portable::Raise(portable::kInvalidArgument, u"The system does not know code page " + portable::Decimal(codePage));
    codePage_ = codePage;
  });
}

UINT UploadFormObject::CodePageInForce() {
  return codePage_ ? static_cast<UINT>(codePage_) : asppage::PageCodePage(response_.Get());
}

STDMETHODIMP UploadFormObject::AcceptableExtensions(SAFEARRAY** extensions) {
  return Method(this, [&] {
    // The new list replaces the contents of the shared vector, not the pointer, so files handed
    // out earlier see it too.
    std::vector<std::u16string> list;
    comframe::ForEachElement(extensions, [&](const VARIANT& item) {
      std::u16string text = comframe::TextOf(item);
      if (!text.empty()) list.push_back(std::move(text));
    });
    *data_->acceptableExtensions = std::move(list);
  });
}

const FormData& UploadFormObject::ReadData() const {
  // A failed Read raises here just as one never called.
  if (state_ != State::Read) form::RaiseFormError(form::kNotRead, u"The form has not been read: call Read first");
  return *data_;
}

STDMETHODIMP UploadFormObject::Fields(VARIANT name, VARIANT* result) {
  if (!result) return E_POINTER;
  VariantInit(result);
  return Method(this, [&] {
    const FormData& data = ReadData();
    // The Field pointer points into data_->fields, so the new object is given data_ as well to
    // keep that vector alive.
    IDispatch* made = comframe::IsMissing(&name) ? NewFields(data_)
                                                 : NewField(data_, FieldOfKey(data, name));
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = made;
  });
}

STDMETHODIMP UploadFormObject::Files(VARIANT key, VARIANT* result) {
  if (!result) return E_POINTER;
  VariantInit(result);
  return Method(this, [&] {
    ReadData();
    ComPtr<IDispatch> files = comframe::Adopt(NewFiles(data_));
    if (comframe::IsMissing(&key)) {
      V_VT(result) = VT_DISPATCH;
      V_DISPATCH(result) = files.Detach();
      return;
    }
    ComPtr<IFormFiles> collection;
    comframe::Check(files.As(&collection));
    IDispatch* file = nullptr;
    // One file goes through the collection's own Item, so both ways of asking follow the same key
    // rules.
    comframe::Check(collection->Item(key, &file), collection.Get(), __uuidof(IFormFiles));
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = file;
  });
}

}  // namespace qpform
