// Storing an uploaded file without ever losing the file it replaces, nor showing it half-written.
#pragma once

#include <string>
#include <string_view>

namespace qpupload {

// Writes the bytes into a new, uniquely named file beside the target, which then takes the target's
// name: through its open handle when no file has that name (never replacing one that appeared
// meanwhile), otherwise by one move over the target. So the name shows the whole content or
// nothing. On any failure what was made is removed, an old target is left as it was, and the file
// error is raised. A target path of more than 259 units is refused before anything is made.
void StoreReplacing(const std::u16string& target, std::string_view bytes);

}  // namespace qpupload
