#include "core/upload_scan.h"

#include "comframe/error.h"
#include "core/fragments.h"

namespace upload {
namespace {

[[noreturn]] void RefuseFileName(std::u16string_view name) {
  comframe::Raise(comframe::kBadFileNameOrNumber,
                  u"The uploaded file's name \"" + ShowingControls(name) +
                      u"\" is not a plain file name and cannot be stored under it");
}

UploadDecision Refused(std::u16string fragment) { return UploadDecision{std::move(fragment), {}, {}}; }

}  // namespace

void RequireNameInsideTarget(std::u16string_view targetFileName) {
  if (!StaysInsideTarget(targetFileName)) comframe::Raise(comframe::kBadFileNameOrNumber);
}

UploadDecision ScanUpload(std::u16string_view requestText, std::u16string_view firstLine, const UploadRules& rules,
                          UploadState& state, const UploadSources& sources) {
  FileHeader header;
  switch (FindFileHeader(requestText, header, sources.decodeName)) {
    case HeaderOutcome::NoFormInput: return Refused(NoFormInputFragment());
    case HeaderOutcome::NoFile: return Refused(NoFileFragment());
    case HeaderOutcome::Found: break;
  }
  std::optional<std::u16string> delimiter = ContentDelimiter(requestText, firstLine);
  if (!delimiter) return Refused(NoFileFragment());
  if (state.targetFileName.empty()) {
    if (!IsPlainFileName(header.clientName)) RefuseFileName(header.clientName);
    state.targetFileName = header.clientName;
  }

  std::u16string refusal =
      CheckExtension(ExtensionOf(header.clientName), rules.acceptable, rules.unacceptable, rules.upcase);
  if (!refusal.empty()) return Refused(std::move(refusal));

  state.delimiter = std::move(*delimiter);
  const ContentRange range = LocateContent(requestText, header.fileNamePos, state.delimiter, sources.totalBytes());
  if (!state.targetPathSet) state.targetPath = sources.defaultTargetPath();
  if (rules.maxFileSize != 0 && range.length > rules.maxFileSize)
    return UploadDecision{SizeFragment(header.clientName, range.length, rules.maxFileSize), range, {}};

  return UploadDecision{{}, range, ContentOf(requestText, range)};
}

}  // namespace upload
