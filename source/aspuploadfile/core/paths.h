// Folder paths of the upload component: the TargetPath property and the folder of the running page.
#pragma once

#include <string>
#include <string_view>

namespace upload {

// The new TargetPath after a page assigns `input`: empty input leaves `current` as it is (the caller
// keeps whether a path was set); otherwise the input, ending in a backslash (one is appended unless it
// already ends in one, even after a trailing /).
std::u16string TargetPathFromInput(std::u16string_view current, std::u16string_view input);

// The folder of the page (PATH_TRANSLATED): everything up to and including its last backslash, or the
// whole value when it has none. Raises kOverflow for more than 32767 units: the length has always been
// held as a 16-bit value, and a longer path is not a real page's anyway.
std::u16string PageFolderOf(std::u16string_view pathTranslated);

}  // namespace upload
