// GetUploadedFile: stores a block of data in a new temporary file and hands back its path; under
// the transaction server it votes complete when the store succeeds and abort when it fails.
#pragma once

#include <string>

#include "QPGetUploadedFile.h"
#include "QPGetUploadedFile_identity.h"
#include "comframe/object.h"
#include "comframe/ownership.h"
#include "object_control.h"

namespace qpstore {

class GetUploadedFileObject final
    : public comframe::DualObject<GetUploadedFileObject, _GetUploadedFile,
                                  ObjectControlMembers<GetUploadedFileObject>,
                                  IObjectControlMembers<GetUploadedFileObject>> {
 public:
  static constexpr char16_t kErrorSource[] = u"" IDENTITY_PROGID;

  STDMETHODIMP GetUploadFile(VARIANT vFileData, VARIANT* strFilePathName, BSTR* result) override;

  HRESULT ObjectControl_Activate();
  HRESULT ObjectControl_Deactivate();
  VARIANT_BOOL ObjectControl_CanBePooled();

 private:
  ~GetUploadedFileObject() override = default;

  std::u16string Store(const VARIANT& data, VARIANT* pathHolder);
  void VoteComplete();
  void VoteAbort();

  comframe::ComPtr<ObjectContext> context_;
};

// The full path of a new, empty, uniquely named file in the system's temporary directory, named
// from `prefix` (which comes back through the code page); the empty text when that fails.
std::u16string CreateTempFileName(std::u16string& prefix);

}  // namespace qpstore
