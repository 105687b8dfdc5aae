// The system's services that the request-text logic is handed: letter-case folding.
#pragma once

#include <cstddef>

namespace qpupload {

// Upper-cases in place, each character by itself, as the system does.
void SystemUpcase(char16_t* text, std::size_t length);

}  // namespace qpupload
