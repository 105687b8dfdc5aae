// The file system as the host uses it: Windows paths, as Wine shows them (Z:\work\...).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace asphost {

std::optional<std::string> ReadWholeFile(const std::wstring& path);

std::wstring FullPath(const std::wstring& path);  // absolute, with \ separators, . and .. resolved
std::wstring DirectoryOf(const std::wstring& path);  // without the last \ and what follows it
bool IsWithin(const std::wstring& path, const std::wstring& directory);  // the directory or below it

// The names of a path within a site, split at /: empty names and . dropped, .. taking back the
// name before it (when `parentAllowed`) or refused. Nothing when the path climbs above the site or
// holds a name that is not a plain file name (a \, a drive or stream colon, a trailing dot).
std::optional<std::vector<std::wstring>> SiteNamesOf(std::wstring_view path, bool parentAllowed);

bool IsDirectory(const std::wstring& path);
bool IsFile(const std::wstring& path);

}  // namespace asphost
