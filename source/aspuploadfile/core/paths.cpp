#include "core/paths.h"

#include "portable/error.h"

namespace upload {

std::u16string TargetPathFromInput(std::u16string_view current, std::u16string_view input) {
  if (input.empty()) return std::u16string(current);
  std::u16string path(input);
  if (path.back() != u'\\') path += u'\\';
  return path;
}

std::u16string PageFolderOf(std::u16string_view pathTranslated) {
  constexpr std::size_t kLongestPath = 32767;
  if (pathTranslated.size() > kLongestPath) portable::Raise(portable::kOverflow);
  const std::size_t lastBackslash = pathTranslated.rfind(u'\\');
  if (lastBackslash == std::u16string_view::npos) return std::u16string(pathTranslated);
  return std::u16string(pathTranslated.substr(0, lastBackslash + 1));
}

}  // namespace upload
