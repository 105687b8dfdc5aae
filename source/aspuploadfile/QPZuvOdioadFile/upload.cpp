// UploadFile: finds the first file part in the request text, judges its name, extension and size,
// and stores the content in a file or hands it back as a string. Every failure is answered with a
// fragment for the page; nothing is raised to it.
#include "comframe/convert.h"
#include "comframe/page_codepage.h"
#include "comframe/raise.h"
#include "comframe/server_variable.h"
#include "core/fragments.h"
#include "core/paths.h"
#include "core/upload_scan.h"
#include "store.h"
#include "system_text.h"
#include "upload_file.h"

namespace qpupload {

std::u16string UploadFileObject::Upload(VARIANT* returnAsString, VARIANT* returnString) {
  try {
    return UploadSteps(returnAsString, returnString);
  } catch (...) {
    return upload::ErrorFragment(comframe::CaughtError().description);
  }
}

std::u16string UploadFileObject::UploadSteps(VARIANT* returnAsString, VARIANT* returnString) {
  bool asString = !comframe::IsMissing(returnAsString) && comframe::BooleanOf(*returnAsString);
  if (asString && comframe::IsMissing(returnString)) return upload::MissingHolderFragment();

  std::u16string captured = CaptureIfNeeded();
  if (!captured.empty()) return captured;

  const upload::UploadRules rules{acceptable_, unacceptable_, maxFileSize_, SystemUpcase};
  const upload::UploadSources sources{[this] { return TotalByteCount(); }, [this] { return DefaultTargetPath(); },
                                      NameDecoder()};
  upload::UploadDecision decision = upload::ScanUpload(RequestText(), capture_.firstLine, rules, target_, sources);
  if (!decision.refusal.empty()) return decision.refusal;

  if (asString) {
    comframe::AssignText(returnString, decision.content);
  } else {
    std::u16string refusal = upload::CheckTargetExtension(target_.targetFileName, unacceptable_, SystemUpcase);
    if (!refusal.empty()) return refusal;
    upload::RequireNameInsideTarget(target_.targetFileName);
    StoreContent(decision);
  }
  return {};
}

// The content is written as the body bytes that its characters were made from, taken from where
// the scan found it, without a converted copy.
void UploadFileObject::StoreContent(const upload::UploadDecision& decision) {
  const std::u16string target = target_.targetPath + target_.targetFileName;
  StoreReplacing(target, capture_.TextBytes(decision.range.start, decision.content.size()));
}

upload::TextDecoder UploadFileObject::NameDecoder() {
  return [this](std::u16string_view stretch) {
    const UINT codePage = comframe::PageCodePage(response_.Get());
    return codePage == GetACP() ? std::u16string(stretch) : DecodeStretch(stretch, codePage);
  };
}

// The stretch is always a view into the request text: its bytes are the body's at that place.
std::u16string UploadFileObject::DecodeStretch(std::u16string_view stretch, UINT codePage) const {
  if (stretch.empty()) return {};
  const auto position = static_cast<std::int32_t>(stretch.data() - RequestText().data()) + 1;
  return comframe::DecodeBytes(capture_.TextBytes(position, stretch.size()), codePage);
}

std::u16string UploadFileObject::DefaultTargetPath() {
  if (!request_) comframe::Raise(comframe::kObjectRequired);
  comframe::Variant value = comframe::ServerVariable(request_.Get(), u"PATH_TRANSLATED");
  return upload::DirectoryOf(comframe::TextOf(*value.Get()));
}

}  // namespace qpupload
