// Storing an uploaded file without ever losing the file it replaces.
#pragma once

#include <string>
#include <string_view>

namespace qpupload {

// Writes the bytes into the target when it does not exist yet; otherwise into a new, uniquely named
// file beside it, which then moves over the target in one step. On any failure what was made is
// removed, an old target is left as it was, and the file error is raised. A target path of more than 259 units is refused before anything is made.
void StoreReplacing(const std::u16string& target, std::string_view bytes);

}  // namespace qpupload
