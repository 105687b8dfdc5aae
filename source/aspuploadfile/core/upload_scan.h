// The decisions of one upload over the request text, in the order pages have always met them: the
// file input, the client's name, the extension, where the content lies, the page's directory, the
// size. Plain C++: the COM class turns its Variants into these values, and stores or hands back the
// content that the scan gives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/extension_filter.h"
#include "core/file_part.h"
#include "core/text.h"

namespace upload {

// The page's settings that the scan judges by.
struct UploadRules {
  const ExtensionList& acceptable;
  const ExtensionList& unacceptable;
  std::int32_t maxFileSize;  // 0: no limit; a negative one refuses every file
  Upcase upcase;
};

// What the scan leaves in the object, also when it then refuses or fails: the client's name in an
// empty targetFileName, the delimiter, and the page's directory in an unset targetPath.
struct UploadState {
  std::u16string targetFileName;
  std::u16string targetPath;
  bool targetPathSet = false;
  std::u16string delimiter;
};

// Asked of the object only when the scan gets that far, since each may fail.
struct UploadSources {
  std::function<std::int32_t()> totalBytes;         // the count the capture left
  std::function<std::u16string()> defaultTargetPath;  // the directory of the running page
  TextDecoder decodeName;  // the client's name in the page's code page; empty: as it stands
};

// The same for a scan of the body's bytes, which also needs the characters of bytes.
struct ByteUploadSources {
  std::function<std::int32_t()> totalBytes;
  std::function<std::u16string()> defaultTargetPath;
  ByteDecoder decodeName;  // the client's name in the page's code page
  ByteDecoder textOf;      // the characters of bytes, as the request text holds them
};

template <class Unit>
struct UploadDecisionOf {
  std::u16string refusal;  // the fragment for the page; empty when the content is to be kept
  ContentRange range{};    // where the content lies, once the scan has found it
  std::basic_string_view<Unit> content;  // the content, when it is kept: in place in the request
};
using UploadDecision = UploadDecisionOf<char16_t>;

// Raises kBadFileNameOrNumber when the name that the content is about to be written under would
// leave the target directory: pages build TargetFileName from what the client sent.
void RequireNameInsideTarget(std::u16string_view targetFileName);

// A body with text other than CR LF lines before its first delimiter line is refused as no file,
// before the client's name is taken. Raises the errors of the steps (kBadFileNameOrNumber for a client name that is no plain file
// name, kOverflow, kInvalidArgument); the caller answers them with the error fragment.
UploadDecision ScanUpload(std::u16string_view requestText, std::u16string_view firstLine, const UploadRules& rules,
                          UploadState& state, const UploadSources& sources);

// The same scan on the body's bytes from the second on and the first line's bytes: a byte stands
// where its character stands in the request text, so every position, name, state and fragment is the
// same, and the content is its bytes. The request text need not be built for it.
UploadDecisionOf<char> ScanUpload(std::string_view requestBytes, std::string_view firstLine, const UploadRules& rules,
                                  UploadState& state, const ByteUploadSources& sources);

}  // namespace upload
