// The process's peak working set, and a way to start it again from the present size.
#pragma once

#include <windows.h>
#include <psapi.h>

// Under Wine the peak is the kernel's high-water mark, which this resets to the present size.
inline bool ResetPeak() {
  HANDLE refs = CreateFileW(L"Z:\\proc\\self\\clear_refs", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (refs == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool done = WriteFile(refs, "5", 1, &written, nullptr) && written == 1;
  CloseHandle(refs);
  return done;
}

inline SIZE_T PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize;
}
