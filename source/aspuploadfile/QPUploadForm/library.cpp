// What QPUploadForm.dll registers and serves: the form under its ProgID, and the assembler of files
// sent in pieces under its own. The collections and files they hand out are made by them, never by
// the COM runtime.
#include "QPUploadForm.h"
#include "QPUploadForm_identity.h"
#include "comframe/module.h"
#include "chunks.h"
#include "form.h"

const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription library{
      LIBID_QPUploadForm,
      IDENTITY_VERSION_MAJOR,
      IDENTITY_VERSION_MINOR,
      {{CLSID_Form, L"" IDENTITY_PROGID, L"" IDENTITY_PROGID, &qpform::UploadFormObject::Create},
       {CLSID_Chunks, L"QPUploadForm.Chunks", L"QPUploadForm.Chunks", &qpform::ChunksObject::Create}},
      {},
  };
  return library;
}
