// UploadFile: receives a file posted from an HTML form. A thin COM shell: Variants and BSTRs in,
// texts and fragments out; the request-text logic lives in core/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QPZuvOdioadFile.h"
#include "QPZuvOdioadFile_identity.h"
#include "asp_host.h"
#include "comframe/object.h"
#include "comframe/ownership.h"
#include "core/extension_filter.h"
#include "core/upload_scan.h"
#include "text_buffer.h"

namespace qpupload {

using comframe::ComPtr;

// What one capture leaves: the body bytes as the read returned them, the first line, and the
// request text made from those bytes. The text is built by the capture's own accumulator when a call
// first needs to show it (a field, content handed back as a string); an upload stored in a file is
// found in the bytes. A capture replaces it as a whole.
struct CapturedBody {
  comframe::Variant bytes;
  const std::uint8_t* data = nullptr;  // the array's bytes, `size` of them
  std::size_t size = 0;
  std::u16string firstLine;
  std::size_t textLength = 0;  // the request text's: one less than the count the read left, or 0
  ComPtr<IStringAccumulator> accumulator;  // until the text is built; released then, whatever happens
  TextBuffer text;  // text position p holds data[p]

  // The bytes behind `length` characters of the text from 1-based position `start`.
  std::string_view TextBytes(std::int32_t start, std::size_t length) const {
    if (length == 0) return {};
    return {reinterpret_cast<const char*>(data) + start, length};
  }
  // The bytes that the request text's characters are made of, at the same positions.
  std::string_view RequestBytes() const { return TextBytes(1, textLength); }
};

// Named apart from its COM class, since C++ keeps a class's own name for its constructors and the
// interface has a method UploadFile.
class UploadFileObject final : public comframe::DualObject<UploadFileObject, _UploadFile> {
 public:
  static constexpr char16_t kErrorSource[] = u"" IDENTITY_PROGID;

  HRESULT Initialize();

  STDMETHODIMP OnStartPage(IDispatch** PassedScriptingContext) override;
  STDMETHODIMP UploadFile(VARIANT* vReturnAsString, VARIANT* vReturnString, BSTR* result) override;
  STDMETHODIMP AcceptableExtensions(SAFEARRAY** ParamFileExtentionList) override;
  STDMETHODIMP UnacceptableExtensions(SAFEARRAY** ParamFileExtentionList) override;
  STDMETHODIMP get_MaxFileSize(LONG* result) override;
  STDMETHODIMP put_MaxFileSize(LONG* MaximumBytes) override;
  STDMETHODIMP get_TargetPath(BSTR* result) override;
  STDMETHODIMP get_FileFormField(BSTR* result) override;
  STDMETHODIMP put_FileFormField(BSTR* strFileFormField) override;
  STDMETHODIMP put_TargetPath(BSTR* sInput) override;
  STDMETHODIMP put_TargetFileName(BSTR* strFileIn) override;
  STDMETHODIMP get_TargetFileName(BSTR* result) override;
  STDMETHODIMP RequestField(VARIANT* Formfield, VARIANT* result) override;
  STDMETHODIMP Initialise(BSTR* result) override;

 private:
  ~UploadFileObject() override = default;

  // The body capture: the result of Initialise (empty, the size-limit fragment, or "n:text").
  std::u16string Capture();
  std::u16string CaptureSteps();
  // Calls Initialise when no capture has taken place; answers its result.
  std::u16string CaptureIfNeeded();
  bool Captured() const;
  std::int32_t TotalByteCount() const;
  TextBuffer RequestTextOf(IStringAccumulator* accumulator, const CapturedBody& body);

  // Builds the request text the first time a call asks for it.
  std::u16string_view RequestText();
  std::u16string Upload(VARIANT* returnAsString, VARIANT* returnString);
  std::u16string UploadSteps(VARIANT* returnAsString, VARIANT* returnString);
  // Refusal, or the content handed back or stored; as a string, the text is scanned, else the bytes.
  std::u16string ScanAndKeep(bool asString, VARIANT* returnString);
  std::u16string DefaultTargetPath();
  std::u16string LookUpField(VARIANT* field);
  // A stretch of the request text read in the code page, from the body bytes it was made of.
  std::u16string DecodeStretch(std::u16string_view stretch, UINT codePage);
  // The client's name in the page's code page, which is read once, when a name is found: from the
  // request text, or from the bytes it is made of.
  upload::TextDecoder NameDecoder();
  upload::ByteDecoder ByteNameDecoder();
  _UploadFile* Self() { return this; }

  ComPtr<IScriptingContext> context_;
  ComPtr<IRequest> request_;
  ComPtr<IResponse> response_;
  LONG maxFileSize_ = 0;
  comframe::Variant totalBytes_;
  CapturedBody capture_;
  upload::ExtensionList acceptable_;
  upload::ExtensionList unacceptable_;
  upload::UploadState target_;  // TargetFileName, TargetPath and whether the page set it, the delimiter
  std::u16string fileFormField_;
};

}  // namespace qpupload
