// Path helpers of the file browser dialog: UTF-8 paths with "/", directories ending in "/", and the two
// virtual folders "Quick Access" and "This PC", which are names rather than places on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::DialogPath {

inline constexpr std::string_view kQuickAccess = "Quick Access";
inline constexpr std::string_view kThisPC = "This PC";

bool IsVirtualFolder(std::string_view path);
bool IsAbsolute(std::string_view path);
// Without "." and ".." segments and ending in "/"; virtual folder names are returned unchanged.
std::string DirectoryPath(std::string_view path);
// Without "." and ".." segments; a trailing "/" is kept.
std::string NormalPath(std::string_view path);
// The last segment without its trailing "/"; the whole path when it has none ("/", a virtual folder).
std::string DisplayName(std::string_view path);
// The directory one level up ("/a/b/" gives "/a/"); empty for "/", a virtual folder or a relative path.
std::string ParentDirectory(std::string_view directory);
// "/a/b/" gives {"/", "a", "b"}; a virtual folder gives its name alone.
std::vector<std::string> Segments(std::string_view directory);
// The directory made of segments 0..last of Segments().
std::string JoinSegments(const std::vector<std::string>& segments, size_t last);
// From the last "." of the name, dot included; empty without one.
std::string Extension(std::string_view name);
std::string ToLowerAscii(std::string_view text);

}  // namespace vorn::DialogPath
