// UploadFile: finds the first file part (in the body's bytes for a file that is stored, in the
// request text for content handed back), judges its name, extension and size, and stores the
// content in a file or hands it back as a string. Every failure is answered with a fragment for the
// page; nothing is raised to it.
#include "asppage/page_codepage.h"
#include "asppage/server_variable.h"
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "core/fragments.h"
#include "core/paths.h"
#include "core/upload_scan.h"
#include "system_text.h"
#include "target_file.h"
#include "upload_file.h"

namespace qpupload {

std::u16string UploadFileObject::Upload(VARIANT* returnAsString, VARIANT* returnString) {
  try {
    return UploadSteps(returnAsString, returnString);
  } catch (...) {
    return upload::ErrorFragment(portable::CaughtError().description);
  }
}

std::u16string UploadFileObject::UploadSteps(VARIANT* returnAsString, VARIANT* returnString) {
  bool asString = !comframe::IsMissing(returnAsString) && comframe::BooleanOf(*returnAsString);
  if (asString && comframe::IsMissing(returnString)) return upload::MissingHolderFragment();

  std::u16string captured = CaptureIfNeeded();
  if (!captured.empty()) return captured;

  return ScanAndKeep(asString, returnString);
}

std::u16string UploadFileObject::ScanAndKeep(bool asString, VARIANT* returnString) {
  const upload::UploadRules rules{acceptable_, unacceptable_, maxFileSize_, SystemUpcase};
  auto totalBytes = [this] { return TotalByteCount(); };
  auto defaultTargetPath = [this] { return DefaultTargetPath(); };
  if (asString) {
    const upload::UploadSources sources{totalBytes, defaultTargetPath, NameDecoder()};
    const upload::UploadDecision decision =
        upload::ScanUpload(RequestText(), capture_.firstLine, rules, target_, sources);
    if (decision.refusal.empty()) comframe::AssignText(returnString, decision.content);
    return decision.refusal;
  }
  // The content is written as the body bytes that its characters would be made from, in place.
  const upload::ByteUploadSources sources{totalBytes, defaultTargetPath, ByteNameDecoder(), comframe::ByteCharsOf};
  const upload::UploadDecisionOf<char> decision = upload::ScanUpload(
      capture_.RequestBytes(), comframe::ToAnsiBytes(capture_.firstLine), rules, target_, sources);
  if (!decision.refusal.empty()) return decision.refusal;
  std::u16string refusal = upload::CheckTargetExtension(target_.targetFileName, unacceptable_, SystemUpcase);
  if (!refusal.empty()) return refusal;
  upload::RequireNameInsideTarget(target_.targetFileName);
  StoreReplacing(target_.targetPath + target_.targetFileName, decision.content);
  return {};
}

upload::TextDecoder UploadFileObject::NameDecoder() {
  return [this](std::u16string_view stretch) {
    const UINT codePage = asppage::PageCodePage(response_.Get());
    return codePage == GetACP() ? std::u16string(stretch) : DecodeStretch(stretch, codePage);
  };
}

upload::ByteDecoder UploadFileObject::ByteNameDecoder() {
  return [this](std::string_view bytes) {
    const UINT codePage = asppage::PageCodePage(response_.Get());
    return codePage == GetACP() ? comframe::ByteCharsOf(bytes) : comframe::DecodeBytes(bytes, codePage);
  };
}

// The stretch is always a view into the request text: its bytes are the body's at that place.
std::u16string UploadFileObject::DecodeStretch(std::u16string_view stretch, UINT codePage) {
  if (stretch.empty()) return {};
  const auto position = static_cast<std::int32_t>(stretch.data() - RequestText().data()) + 1;
  return comframe::DecodeBytes(capture_.TextBytes(position, stretch.size()), codePage);
}

std::u16string UploadFileObject::DefaultTargetPath() {
  if (!request_) portable::Raise(portable::kObjectRequired);
  comframe::Variant value = asppage::ServerVariable(request_.Get(), u"PATH_TRANSLATED");
  return upload::PageFolderOf(comframe::TextOf(*value.Get()));
}

}  // namespace qpupload
