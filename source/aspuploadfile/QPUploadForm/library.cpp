// What QPUploadForm.dll registers and serves: the form under its ProgID. The collections and files
// it hands out are made by the form, never by the COM runtime.
#include "QPUploadForm.h"
#include "comframe/module.h"
#include "form.h"

const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription library{
      LIBID_QPUploadForm,
      1,
      0,
      {{CLSID_Form, L"QPUploadForm.Form", L"QPUploadForm.Form", &qpform::UploadFormObject::Create}},
      {},
  };
  return library;
}
