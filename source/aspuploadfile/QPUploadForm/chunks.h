// The assembler of files sent in pieces: a page reads each piece's form, hands it to Add, and gets
// the whole file back with the upload's last piece. Everything it keeps lies in Folder, under file
// locks, so that the processes of a web garden and the machines of a farm may share one folder.
#pragma once

#include <string>

#include "asp_host.h"
#include "form_object.h"

namespace qpform {

class ChunksObject final : public FormObject<ChunksObject, IChunks> {
 public:
  STDMETHODIMP OnStartPage(IUnknown* context) override;
  STDMETHODIMP OnEndPage() override;
  STDMETHODIMP get_Folder(BSTR* folder) override;
  STDMETHODIMP put_Folder(BSTR folder) override;
  STDMETHODIMP get_MaxTotalSize(double* bytes) override;
  STDMETHODIMP put_MaxTotalSize(double bytes) override;
  STDMETHODIMP get_AbandonAfter(LONG* seconds) override;
  STDMETHODIMP put_AbandonAfter(LONG seconds) override;
  STDMETHODIMP Add(IDispatch* form, IDispatch** file) override;
  STDMETHODIMP Has(VARIANT_BOOL* arrived) override;

 private:
  ~ChunksObject() override = default;

  std::wstring FolderPath() const;  // raises when the page has set none

  ComPtr<IRequest> request_;
  std::u16string folder_;
  double maxTotalSize_ = 2147483648.0;  // 2 GB
  LONG abandonAfter_ = 24 * 60 * 60;
};

}  // namespace qpform
