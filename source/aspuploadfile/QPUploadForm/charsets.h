// The charsets that file names name (filename*=iso-8859-1''caf%E9.txt), as the system knows them.
#pragma once

#include <windows.h>
#include <mlang.h>

#include <string>
#include <string_view>

#include "comframe/ownership.h"

namespace qpform {

// Decodes bytes in a charset named by its MIME name, any that the system's table of charsets
// (MLang's) knows; the table is asked once a read needs it.
class SystemCharsets {
 public:
  // False when the charset is unknown, or the system has no code page for it.
  bool Decode(std::string_view charset, std::string_view bytes, std::u16string& text);

 private:
  UINT CodePageOf(std::string_view charset);

  Microsoft::WRL::ComPtr<IMultiLanguage> charsets_;
  bool asked_ = false;
};

}  // namespace qpform
