// What QPZuvOdioadFile.dll registers and serves: UploadFile, under its ProgID and with the
// identifier of the earlier version of its interface, and the string accumulator of the capture.
#include "QPZuvOdioadFile.h"
#include "QPZuvOdioadFile_identity.h"
#include "comframe/module.h"
#include "string_accumulator.h"
#include "upload_file.h"

namespace {

// The identifier that UploadFile___v0 carries in the type library.
constexpr IID kEarlierUploadFileInterface = {
    0x24B84B04, 0x09CD, 0x4C06, {0xA2, 0x07, 0x51, 0xCC, 0xCA, 0x62, 0x45, 0xFE}};

}  // namespace

const comframe::LibraryDescription& comframe::ThisLibrary() {
  static const LibraryDescription library{
      LIBID_QPZUVOdioadFile,
      IDENTITY_VERSION_MAJOR,
      IDENTITY_VERSION_MINOR,
      {{CLSID_UploadFile, L"" IDENTITY_PROGID, L"" IDENTITY_PROGID,
        &qpupload::UploadFileObject::Create},
       {CLSID_StringAccumulator, L"QPZUVOdioadFile string accumulator", nullptr,
        &qpupload::StringAccumulator::Create}},
      {{kEarlierUploadFileInterface, IID__UploadFile, L"_UploadFile"}},
  };
  return library;
}
