#include "system_text.h"

#include <windows.h>

namespace qpupload {

void SystemUpcase(char16_t* text, std::size_t length) {
  if (length) CharUpperBuffW(reinterpret_cast<wchar_t*>(text), static_cast<DWORD>(length));
}

}  // namespace qpupload
