// The form: OnStartPage keeps the page's Request and Response, the page sets its limits, Read
// reads the body once in chunks, and the fields and files are then read from it.
#pragma once

#include <memory>
#include <string>

#include "asp_host.h"
#include "form_data.h"
#include "form_object.h"
#include "read_form.h"

namespace qpform {

class UploadFormObject final : public FormObject<UploadFormObject, IUploadForm, IReadForm> {
 public:
  STDMETHODIMP ReadFormData(std::shared_ptr<FormData>* data) override;
  STDMETHODIMP Item(VARIANT name, VARIANT* value) override;
  STDMETHODIMP OnStartPage(IUnknown* context) override;
  STDMETHODIMP OnEndPage() override;
  STDMETHODIMP Read() override;
  STDMETHODIMP get_MaxBodySize(LONG* bytes) override;
  STDMETHODIMP put_MaxBodySize(LONG bytes) override;
  STDMETHODIMP get_MaxFieldSize(LONG* bytes) override;
  STDMETHODIMP put_MaxFieldSize(LONG bytes) override;
  STDMETHODIMP get_MaxFileSize(LONG* bytes) override;
  STDMETHODIMP put_MaxFileSize(LONG bytes) override;
  STDMETHODIMP get_TempFolder(BSTR* folder) override;
  STDMETHODIMP put_TempFolder(BSTR folder) override;
  STDMETHODIMP AcceptableExtensions(SAFEARRAY** extensions) override;
  STDMETHODIMP Fields(VARIANT name, VARIANT* result) override;
  STDMETHODIMP Files(VARIANT key, VARIANT* result) override;
  STDMETHODIMP get_TotalBytes(LONG* bytes) override;
  STDMETHODIMP get_CodePage(LONG* codePage) override;
  STDMETHODIMP put_CodePage(LONG codePage) override;

 private:
  ~UploadFormObject() override = default;

  enum class State { NotRead, Read, Failed };

  const FormData& ReadData() const;  // raises when Read has not succeeded
  void ReadSteps();
  std::string ContentType();
  UINT CodePageInForce();

  ComPtr<IRequest> request_;
  ComPtr<IResponse> response_;
  LONG maxBodySize_ = 10 * 1000 * 1000;
  LONG maxFieldSize_ = 1024 * 1024;
  LONG maxFileSize_ = 0;
  LONG codePage_ = 0;  // 0: the page's
  LONG totalBytes_ = 0;
  std::u16string tempFolder_;  // empty: the system's
  State state_ = State::NotRead;
  std::shared_ptr<FormData> data_ = std::make_shared<FormData>();
};

}  // namespace qpform
