/*
 * Answers path and file questions through Win32 calls and text comparison. FullPath makes a path
 * absolute; DirectoryOf and IsWithin then work on the text alone, without touching the disk.
 * ReadWholeFile, IsDirectory and IsFile ask the file system afresh on each call.
 */
#include "files.h"

#include <windows.h>

#include "comframe/ownership.h"
#include "text.h"
#include "url_path.h"

namespace asphost {

namespace {

using FileHandle = comframe::UniqueFile;

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

}  // namespace

std::optional<std::vector<std::wstring>> SiteNamesOf(std::wstring_view path, bool parentAllowed) {
  // The narrow overload does the checking, so the names go through UTF-8 and back.
  SiteNames found = SiteNamesOf(Narrow(path, CP_UTF8), parentAllowed);
  if (found.verdict != SiteNames::Plain) return std::nullopt;
  std::vector<std::wstring> names;
  for (const std::string& name : found.names) names.push_back(Widen(name, CP_UTF8));
  return names;
}

std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  // Sharing only for reading makes the open fail while another handle has write access.
  FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

std::wstring FullPath(const std::wstring& path) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();  // C:\ keeps its separator
  return full;
}

std::wstring DirectoryOf(const std::wstring& path) {
  std::size_t last = path.find_last_of(L'\\');
  return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

bool IsWithin(const std::wstring& path, const std::wstring& directory) {
  if (directory.empty()) return false;
  if (SameIgnoringCase(path, directory)) return true;
  // The closing separator keeps C:\site2 from counting as inside C:\site.
  std::wstring prefix = directory.back() == L'\\' ? directory : directory + L'\\';
  return path.size() > prefix.size() && SameIgnoringCase(std::wstring_view(path).substr(0, prefix.size()), prefix);
}

bool IsDirectory(const std::wstring& path) {
  DWORD attributes = AttributesOf(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace asphost
