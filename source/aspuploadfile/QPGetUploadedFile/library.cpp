// What QPGetUploadedFile.dll registers and serves: GetUploadedFile under its ProgID.
#include "QPGetUploadedFile_identity.h"
#include "comframe/module.h"
#include "get_uploaded_file.h"

const comframe::LibraryDescription& comframe::ThisLibrary() {
  // Built on the first call and kept in a static, so the reference returned stays valid after the
  // function ends and later calls get the same description.
  static const LibraryDescription library{
      LIBID_QPGetUploadFile,
      IDENTITY_VERSION_MAJOR,
      IDENTITY_VERSION_MINOR,
      {{CLSID_GetUploadedFile, L"" IDENTITY_PROGID, L"" IDENTITY_PROGID,
        &qpstore::GetUploadedFileObject::Create}},
      {},
  };
  return library;
}
