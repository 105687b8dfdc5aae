/*
 * Creates files and writes bytes to them through Win32 handles, turning a failed call into a
 * raised file error. OutputFile and MadeFile both send their bytes through WriteAll, while
 * CreateNewFileIn hands a new file's path and handle to a MadeFile, which owns its removal from
 * then on.
 */
#include "output_file.h"

#include <algorithm>
#include <cwchar>

#include "file_errors.h"

namespace winfiles {

OutputFile::OutputFile(const std::wstring& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {
  if (!handle_) RaiseFileError(GetLastError());
}

void OutputFile::Write(std::string_view bytes) { WriteAll(handle_.Get(), bytes); }

void WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));  // a DWORD's worth at most
    if (!WriteFile(file, bytes.data(), size, &written, nullptr))
      RaiseFileError(GetLastError());
    // A success that took no bytes would repeat this loop forever, so it counts as a write fault.
    if (written == 0) RaiseFileError(ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
}

void OutputFile::Close() {
  if (!CloseHandle(handle_.Detach())) RaiseFileError(GetLastError());
}

MadeFile CreateNewFileIn(const std::wstring& folder, const wchar_t* prefix, DWORD access) {
  DWORD seed = GetTickCount() ^ (GetCurrentThreadId() << 16) ^ static_cast<DWORD>(reinterpret_cast<UINT_PTR>(&folder));
  for (DWORD attempt = 0;; ++attempt) {
    wchar_t name[24];
    swprintf(name, 24, L"%.6ls%08lx.tmp", prefix, static_cast<unsigned long>(seed + attempt * 7919));
    std::wstring path = folder + name;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return MadeFile(std::move(path), handle, (access & DELETE) != 0);
    DWORD code = GetLastError();
    // Only a taken name leads to another try, up to 65536 in all; other errors are raised at once.
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 0xFFFF) RaiseFileError(code);
  }
}

}  // namespace winfiles
