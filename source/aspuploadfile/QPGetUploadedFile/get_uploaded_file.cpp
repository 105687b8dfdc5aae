#include "get_uploaded_file.h"

#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/output_file.h"
#include "comframe/raise.h"

namespace qpstore {

namespace {

constexpr char16_t kStoreErrorText[] = u"qpGetUploadedFile.GetUploadFile Error:";

// The application server of the calling thread: made at the thread's first activation and shared
// by every object activated on it afterwards. Never released, as it lives as long as the thread.
IMTxAS* ThreadAppServer() {
  thread_local IMTxAS* server = nullptr;
  if (!server)
    CoCreateInstance(CLSID_AppServer, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&server));
  return server;
}

std::wstring WideOf(const std::u16string& text) { return {text.begin(), text.end()}; }

}  // namespace

STDMETHODIMP GetUploadedFileObject::GetUploadFile(VARIANT vFileData, VARIANT* strFilePathName, BSTR* result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  return comframe::Method(this, [&] { *result = comframe::Bstr(Store(vFileData, strFilePathName)).Detach(); });
}

// Every failure after the copy of the data ends in the store error text and the abort vote, with
// the file closed first; none reaches the caller as an error.
std::u16string GetUploadedFileObject::Store(const VARIANT& data, VARIANT* pathHolder) {
  comframe::Variant copy;
  comframe::Check(VariantCopyInd(copy.Put(), const_cast<VARIANT*>(&data)));
  std::u16string failure;
  try {
    std::u16string prefix = u"QP";
    std::u16string path = CreateTempFileName(prefix);
    comframe::OutputFile file(WideOf(path));
    file.Write(comframe::ToAnsiBytes(comframe::TextOf(*copy.Get())));
    file.Close();
    if (!pathHolder) comframe::Raise(E_POINTER);
    comframe::AssignText(pathHolder, path);
    VoteComplete();
    return {};
  } catch (...) {
    failure = kStoreErrorText + comframe::NumberAndDescription(comframe::CaughtError());
  }
  VoteAbort();
  return failure;
}

void GetUploadedFileObject::VoteComplete() {
  if (context_) context_->SetComplete();
}

void GetUploadedFileObject::VoteAbort() {
  if (context_) context_->SetAbort();
}

HRESULT GetUploadedFileObject::ObjectControl_Activate() {
  comframe::KeepAlive<GetUploadedFileObject> keep(this);
  IMTxAS* server = ThreadAppServer();
  comframe::ComPtr<ObjectContext> context;
  if (server && SUCCEEDED(server->GetObjectContext(context.GetAddressOf())) && context) context_ = context;
  return S_OK;
}

HRESULT GetUploadedFileObject::ObjectControl_Deactivate() {
  comframe::KeepAlive<GetUploadedFileObject> keep(this);
  context_.Reset();
  return S_OK;
}

VARIANT_BOOL GetUploadedFileObject::ObjectControl_CanBePooled() {
  comframe::KeepAlive<GetUploadedFileObject> keep(this);
  return VARIANT_FALSE;  // a deactivated object is destroyed, never reused
}

}  // namespace qpstore
