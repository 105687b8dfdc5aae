// Whether a path reaches a file under another name: a file's short (8.3) alias opens it as its long
// name does, so a save under such a name would replace a file that nobody named.
#pragma once

#include <string>

namespace winfiles {

// True when something exists at `path` whose own long name differs, letter case aside, from the
// last segment of `path`: the path then names another file through its short alias.
bool NamesOtherFile(const std::u16string& path);

}  // namespace winfiles
