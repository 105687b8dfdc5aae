// The file errors of automation for the file system's failures, shared by both libraries' writes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace comframe {

std::int32_t FileErrorOf(DWORD code);

[[noreturn]] void RaiseFileError(DWORD code);

}  // namespace comframe
