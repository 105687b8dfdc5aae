// The default directory (the page's own, from PATH_TRANSLATED) and the TargetPath a page sets: the
// directory is the path up to its last backslash, a plain name put behind either lands in it, and
// only a path over 32767 units is refused.
//
// Input: a flags byte, a repeat count, the length of the page's TargetPath input and its bytes,
// then PATH_TRANSLATED.
#include <cstddef>
#include <cstdint>

#include "core/paths.h"
#include "fuzz_support.h"
#include "portable/error.h"

namespace upload::fuzz {
namespace {

constexpr std::size_t kLongestPath = 32767;
constexpr char16_t kPlainName[] = u"photo.jpg";

void CheckDirectory(u16string_view path) {
  u16string directory;
  try {
    directory = PageFolderOf(path);
  } catch (const portable::Error& error) {
    FUZZ_CHECK(error.number == portable::kOverflow && path.size() > kLongestPath);
    return;
  }
  FUZZ_CHECK(path.size() <= kLongestPath);
  FUZZ_CHECK(ContainsAt(path, 0, directory));
  const std::size_t lastBackslash = path.rfind(u'\\');
  FUZZ_CHECK(directory.size() == (lastBackslash == npos ? path.size() : lastBackslash + 1));
  if (lastBackslash != npos) {
    FUZZ_CHECK(directory.back() == u'\\');
    FUZZ_CHECK(PageFolderOf(directory) == directory);
    if (directory.size() + 9 <= kLongestPath) FUZZ_CHECK(PageFolderOf(directory + kPlainName) == directory);
  }
}

void CheckTargetPath(u16string_view current, u16string_view input) {
  const u16string target = TargetPathFromInput(current, input);
  if (input.empty()) {
    FUZZ_CHECK(target == current);
    return;
  }
  FUZZ_CHECK(target.back() == u'\\' && ContainsAt(target, 0, input));
  FUZZ_CHECK(target.size() == input.size() + (input.back() == u'\\' ? 0 : 1));
  if (target.size() + 9 <= kLongestPath) FUZZ_CHECK(PageFolderOf(target + kPlainName) == target);
}

}  // namespace

void FuzzOne(Reader& in) {
  const std::uint8_t flags = in.Byte(), repeat = in.Byte();
  const ByteChars& chars = CharsFor(in.Bit(flags, 0));
  const u16string input = Widened(in.Bytes(in.Byte()), chars);
  u16string path = Widened(in.Rest(), chars);
  if (in.Bit(flags, 1) && !path.empty()) {
    // Long paths: the input repeated up to 64 Ki units, or to a few units either side of the limit.
    const std::size_t wanted = in.Bit(flags, 2) ? kLongestPath - 3 + repeat % 8 : (repeat + 1u) * 256u;
    while (path.size() < wanted) path += path;
    path.resize(wanted);
  }
  CheckDirectory(path);
  CheckTargetPath(path.substr(0, 300), input);
  CheckTargetPath(input, path.substr(0, 300));
}

}  // namespace upload::fuzz
