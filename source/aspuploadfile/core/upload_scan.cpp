#include "core/upload_scan.h"

#include "core/file_names.h"
#include "core/fragments.h"
#include "portable/error.h"

namespace upload {
namespace {

[[noreturn]] void RefuseFileName(std::u16string_view name) {
  portable::Raise(portable::kBadFileNameOrNumber,
                  u"The uploaded file's name \"" + ShowingControls(name) +
                      u"\" is not a plain file name and cannot be stored under it");
}

template <class Unit>
UploadDecisionOf<Unit> Refused(std::u16string fragment) {
  return UploadDecisionOf<Unit>{std::move(fragment), {}, {}};
}

std::u16string TextOf(std::u16string_view text, const UploadSources&) { return std::u16string(text); }
std::u16string TextOf(std::string_view bytes, const ByteUploadSources& sources) { return sources.textOf(bytes); }

template <class Unit, class Sources>
UploadDecisionOf<Unit> Scan(std::basic_string_view<Unit> request, std::basic_string_view<Unit> firstLine,
                            const UploadRules& rules, UploadState& state, const Sources& sources) {
  FileHeader header;
  switch (FindFileHeader(request, header, sources.decodeName)) {
    case HeaderOutcome::NoFormInput: return Refused<Unit>(NoFormInputFragment());
    case HeaderOutcome::NoFile: return Refused<Unit>(NoFileFragment());
    case HeaderOutcome::Found: break;
  }
  auto delimiter = ContentDelimiter(request, firstLine);
  if (!delimiter) return Refused<Unit>(NoFileFragment());
  if (state.targetFileName.empty()) {
    if (!IsPlainFileName(header.clientName)) RefuseFileName(header.clientName);
    state.targetFileName = header.clientName;
  }

  std::u16string refusal =
      CheckExtension(ExtensionOf(header.clientName), rules.acceptable, rules.unacceptable, rules.upcase);
  if (!refusal.empty()) return Refused<Unit>(std::move(refusal));

  state.delimiter = TextOf(*delimiter, sources);
  const ContentRange range =
      LocateContent(request, header.fileNamePos, std::basic_string_view<Unit>(*delimiter), sources.totalBytes());
  if (!state.targetPathSet) state.targetPath = sources.defaultTargetPath();
  if (rules.maxFileSize != 0 && range.length > rules.maxFileSize)
    return UploadDecisionOf<Unit>{SizeFragment(header.clientName, range.length, rules.maxFileSize), range, {}};

  return UploadDecisionOf<Unit>{{}, range, ContentOf(request, range)};
}

}  // namespace

void RequireNameInsideTarget(std::u16string_view targetFileName) {
  if (!StaysInsideTarget(targetFileName)) portable::Raise(portable::kBadFileNameOrNumber);
}

UploadDecision ScanUpload(std::u16string_view requestText, std::u16string_view firstLine, const UploadRules& rules,
                          UploadState& state, const UploadSources& sources) {
  return Scan(requestText, firstLine, rules, state, sources);
}

UploadDecisionOf<char> ScanUpload(std::string_view requestBytes, std::string_view firstLine, const UploadRules& rules,
                                  UploadState& state, const ByteUploadSources& sources) {
  return Scan(requestBytes, firstLine, rules, state, sources);
}

}  // namespace upload
