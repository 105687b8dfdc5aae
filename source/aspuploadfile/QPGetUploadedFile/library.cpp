// What QPGetUploadedFile.dll registers and serves: GetUploadedFile under its ProgID.
#include "comframe/module.h"
#include "get_uploaded_file.h"

const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription library{
      LIBID_QPGetUploadFile,
      5,
      0,
      {{CLSID_GetUploadedFile, L"QPGetUploadFile.GetUploadedFile", L"QPGetUploadFile.GetUploadedFile",
        &qpstore::GetUploadedFileObject::Create}},
      {},
  };
  return library;
}
