// Storing an uploaded file without ever losing the file it replaces.
#pragma once

#include <string>
#include <string_view>

namespace qpupload {

// Writes the bytes into a new, uniquely named file beside the target and moves it over the target
// in one step. On any failure the new file is removed, the old target is left as it was, and the
// file error is raised. A target path of more than 259 units is refused before anything is made.
void StoreReplacing(const std::u16string& target, std::string_view bytes);

}  // namespace qpupload
