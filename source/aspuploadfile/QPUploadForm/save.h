// Saving an uploaded file's content under a name of a folder: atomic (the content appears whole or
// not at all), never replacing a file that the name only aliases (a short name such as
// QUARTE~1.TXT of another long name), and replacing an existing file only when asked.
#pragma once

#include <string>

#include "form_data.h"

namespace qpform {

enum class Placement { Placed, Taken };

// Puts the content at `target` (a folder path ending in a backslash, then a plain file name).
// Taken: a file of that name exists and may not be replaced (overwrite off), or the name is
// another file's alias. Moves the temporary file where the volume allows, copies otherwise.
// Raises the file errors (path not found, disk full, permission denied...).
Placement Place(StoredContent& content, const std::wstring& folder, const std::u16string& name, bool overwrite);

}  // namespace qpform
