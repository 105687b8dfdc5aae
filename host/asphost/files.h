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

// The names of a path within a site, as url_path.h's SiteNamesOf finds them; nothing when it
// refuses the path (above the site, not a plain file name, a device's name).
std::optional<std::vector<std::wstring>> SiteNamesOf(std::wstring_view path, bool parentAllowed);

bool IsDirectory(const std::wstring& path);
bool IsFile(const std::wstring& path);

}  // namespace asphost
