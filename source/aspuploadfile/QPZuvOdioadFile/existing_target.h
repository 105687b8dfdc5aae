// What an upload meets at its target when a file of that name is already there.
#pragma once

#include <windows.h>

#include <string>

namespace qpupload {

// True when something exists at `path` whose own long name differs, letter case aside, from the
// last segment of `path`: the path then names another file through its short (8.3) alias, and
// writing to it would replace a file that the page never named.
bool NamesOtherFile(const std::u16string& path);

// Moves the file `from` over `to` in one step; 0, or the system's error code. While another
// process holds the target open for a moment (another upload of the same name moving its own file
// in, a reader), the move is tried again for a short, bounded while.
DWORD MoveOverTarget(const wchar_t* from, const wchar_t* to);

}  // namespace qpupload
