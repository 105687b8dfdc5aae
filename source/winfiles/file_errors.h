// The file errors of automation for the file system's failures, shared by both libraries' writes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace winfiles {

std::int32_t FileErrorOf(DWORD code);

[[noreturn]] void RaiseFileError(DWORD code);

// Windows refuses a path of MAX_PATH units or more unless a program opts in to long paths, and so do
// many tools that later handle the file (Wine would store it): raises that file error, before
// anything is made.
void RequireShorterThanMaxPath(std::size_t pathLength);

}  // namespace winfiles
