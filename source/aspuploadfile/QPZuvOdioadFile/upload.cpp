// UploadFile: finds the first file part in the request text, judges its name, extension and size,
// and stores the content in a file or hands it back as a string. Every failure is answered with a
// fragment for the page; nothing is raised to it.
#include "comframe/codepage.h"
#include "comframe/convert.h"
#include "comframe/page_codepage.h"
#include "comframe/raise.h"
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
  upload::UploadDecision decision = upload::ScanUpload(RequestText(), firstLine_, rules, target_, sources);
  if (!decision.refusal.empty()) return decision.refusal;

  if (asString) {
    comframe::AssignText(returnString, decision.content);
  } else {
    upload::RequireNameInsideTarget(target_.targetFileName);
    StoreContent(decision.content);
  }
  return {};
}

// Writing turns each character of the request text back into the byte it was made from: while the
// object holds those bytes, content taken from the request text is written from them as it is,
// without a converted copy.
void UploadFileObject::StoreContent(std::u16string_view content) {
  const std::u16string target = target_.targetPath + target_.targetFileName;
  const std::u16string_view text = RequestText();
  const bool inText = !content.empty() && content.data() >= text.data() &&
                      content.data() + content.size() <= text.data() + text.size();
  if (!textBytes_ || !inText) return StoreReplacing(target, comframe::ToAnsiBytes(content));
  const std::uint8_t* first = textBytes_ + (content.data() - text.data());
  StoreReplacing(target, std::string_view(reinterpret_cast<const char*>(first), content.size()));
}

upload::TextDecoder UploadFileObject::NameDecoder() {
  return [this](std::u16string_view stretch) {
    const UINT codePage = comframe::PageCodePage(response_.Get());
    return codePage == GetACP() ? std::u16string(stretch) : DecodeStretch(stretch, codePage);
  };
}

std::u16string UploadFileObject::DecodeStretch(std::u16string_view stretch, UINT codePage) const {
  const std::u16string_view text = RequestText();
  const bool inText = textBytes_ && stretch.data() >= text.data() &&
                      stretch.data() + stretch.size() <= text.data() + text.size();
  if (!inText) return comframe::DecodeBytes(comframe::ToAnsiBytes(stretch), codePage);
  const auto* first = reinterpret_cast<const char*>(textBytes_ + (stretch.data() - text.data()));
  return comframe::DecodeBytes(std::string_view(first, stretch.size()), codePage);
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
