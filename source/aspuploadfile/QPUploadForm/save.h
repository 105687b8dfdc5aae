// Saving an uploaded file's content under a name of a folder: atomic (the content appears whole or
// not at all), never replacing a file that the name only aliases (a short name such as
// QUARTE~1.TXT of another long name), and replacing an existing file only when asked.
#pragma once

#include <string>

#include "form_data.h"

namespace qpform {

// The folder as given, ending in a backslash (a trailing / serves as one); empty stays empty.
std::wstring FolderPath(std::u16string_view folder);

enum class Placement { Placed, Taken };

// Puts the content at `target` (a folder path ending in a backslash, then a plain file name).
// Taken: a file of that name exists and may not be replaced (overwrite off), or the name is
// another file's alias. Moves the temporary file where the volume allows, copies otherwise.
// Raises the file errors (path not found, disk full, permission denied...).
Placement Place(StoredContent& content, const std::wstring& folder, const std::u16string& name, bool overwrite);

// The most numbered names a save picks from: name (2).ext to name (9999).ext.
constexpr unsigned kMostNumberedNames = 9999;

// Places the content under `name`, or when that is taken under the lowest free "name (N).ext",
// found from one listing of the folder, not by trying every number; `lastNumber` (0 at first)
// remembers the number last used for this name and folder, so that the next save of it starts past
// it. Answers the name used, or empty when every number is taken.
std::u16string PlaceNumbered(StoredContent& content, const std::wstring& folder, const std::u16string& name,
                             bool overwrite, unsigned& lastNumber);

}  // namespace qpform
