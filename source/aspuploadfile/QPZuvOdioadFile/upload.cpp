// UploadFile: finds the first file part in the request text, judges its name, extension and size,
// and stores the content in a file or hands it back as a string. Every failure is answered with a
// fragment for the page; nothing is raised to it.
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "core/file_part.h"
#include "core/fragments.h"
#include "core/paths.h"
#include "store.h"
#include "system_text.h"
#include "upload_file.h"

namespace qpupload {

using comframe::Error;

namespace {

[[noreturn]] void RefuseFileName(std::u16string_view name) {
  comframe::Raise(comframe::kBadFileNameOrNumber,
                  u"The uploaded file's name \"" + std::u16string(name) +
                      u"\" is not a plain file name and cannot be stored under it");
}

}  // namespace

std::u16string UploadFileObject::Upload(VARIANT* returnAsString, VARIANT* returnString) {
  try {
    return UploadSteps(returnAsString, returnString);
  } catch (const Error& error) {
    return upload::ErrorFragment(error.description);
  } catch (const std::bad_alloc&) {
    return upload::ErrorFragment(comframe::StandardDescription(comframe::kOutOfMemory));
  }
}

std::u16string UploadFileObject::UploadSteps(VARIANT* returnAsString, VARIANT* returnString) {
  bool asString = !comframe::IsMissing(returnAsString) && comframe::BooleanOf(*returnAsString);
  if (asString && comframe::IsMissing(returnString)) return upload::MissingHolderFragment();

  std::u16string captured = CaptureIfNeeded();
  if (!captured.empty()) return captured;

  upload::FileHeader header;
  switch (upload::FindFileHeader(requestText_, header)) {
    case upload::HeaderOutcome::NoFormInput: return upload::NoFormInputFragment();
    case upload::HeaderOutcome::NoFile: return upload::NoFileFragment();
    case upload::HeaderOutcome::Found: break;
  }
  if (ReadTargetFileName().empty()) {
    if (!upload::IsPlainFileName(header.clientName)) RefuseFileName(header.clientName);
    targetFileName_ = header.clientName;
  }

  std::u16string refusal = upload::CheckExtension(upload::ExtensionOf(header.clientName), acceptable_,
                                                  unacceptable_, SystemUpcase);
  if (!refusal.empty()) return refusal;

  delimiter_ = upload::DelimiterOf(firstLine_);
  upload::ContentRange range = upload::LocateContent(requestText_, header.fileNamePos, delimiter_, TotalByteCount());
  if (!targetPathSet_) targetPath_ = DefaultTargetPath();
  if (maxFileSize_ != 0 && range.length > maxFileSize_)
    return upload::SizeFragment(header.clientName, range.length, maxFileSize_);

  std::u16string content = upload::TakeContent(requestText_, range);
  if (asString) comframe::AssignText(returnString, content);
  else StoreReplacing(targetPath_ + targetFileName_, comframe::ToAnsiBytes(content));
  return {};
}

std::u16string UploadFileObject::ReadTargetFileName() {
  comframe::Bstr name;
  comframe::Check(Self()->get_TargetFileName(name.Put()), Self(), __uuidof(_UploadFile));
  return std::u16string(name.View());
}

std::u16string UploadFileObject::DefaultTargetPath() {
  if (!request_) comframe::Raise(comframe::kObjectRequired);
  ComPtr<IRequestDictionary> variables;
  comframe::Check(request_->get_ServerVariables(variables.GetAddressOf()), request_.Get(), __uuidof(IRequest));
  if (!variables) comframe::Raise(comframe::kObjectRequired);
  comframe::Variant key(std::u16string_view(u"PATH_TRANSLATED"));
  comframe::Variant value;
  comframe::Check(variables->get_Item(*key.Get(), value.Put()), variables.Get(), __uuidof(IRequestDictionary));
  return upload::DirectoryOf(comframe::TextOf(*value.Get()));
}

}  // namespace qpupload
