// Path helpers of the file browser dialog.
#include "dialog/DialogPaths.h"

#include <filesystem>

namespace vorn::DialogPath {

bool IsVirtualFolder(std::string_view path) { return path == kQuickAccess || path == kThisPC; }

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// "/a/./b/../c" becomes "/a/c", and "/a/b/../" becomes "/a/". Empty input and virtual folder names
// are returned as given.
std::string NormalPath(std::string_view path) {
  if (path.empty() || IsVirtualFolder(path)) return std::string(path);
  std::string out = std::filesystem::path(path).lexically_normal().generic_string();
  // "a/.." leaves "." behind; "//" is the root too.
  if (out == ".") return path.back() == '/' ? "./" : ".";
  if (out == "//") return "/";
  return out;
}

// Empty input normalizes to "" and then gains the slash, so it yields the root "/".
std::string DirectoryPath(std::string_view path) {
  if (IsVirtualFolder(path)) return std::string(path);
  std::string out = NormalPath(path);
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

// "/a/b/" gives "b" and "name" gives "name". For "/" the trailing slash is not stripped because
// size is 1, so the slash test returns "/" whole.
std::string DisplayName(std::string_view path) {
  std::string_view p = path;
  if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == p.size()) return std::string(p);
  return std::string(p.substr(slash + 1));
}

// For "/a/b/": stripping gives "/a/b", the last slash is at 2, and substr(0, 3) yields "/a/". "/a"
// yields "/".
std::string ParentDirectory(std::string_view directory) {
  if (!IsAbsolute(directory) || directory == "/") return {};
  std::string_view p = directory;
  if (p.back() == '/') p.remove_suffix(1);
  return std::string(p.substr(0, p.rfind('/') + 1));
}

// Empty segments from "//" are skipped. A relative "a/b" gives {"a", "b"} with no root entry.
std::vector<std::string> Segments(std::string_view directory) {
  if (IsVirtualFolder(directory)) return {std::string(directory)};
  std::vector<std::string> out;
  size_t at = 0;
  if (IsAbsolute(directory)) {
    out.push_back("/");
    at = 1;
  }
  while (at < directory.size()) {
    size_t slash = directory.find('/', at);
    if (slash == std::string_view::npos) slash = directory.size();
    if (slash > at) out.emplace_back(directory.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// The root "/" already ends in a slash, so nothing is appended after it. For {"/", "a", "b"} with
// last 1 the result is "/a/". A last past the end is clamped to the final segment.
std::string JoinSegments(const std::vector<std::string>& segments, size_t last) {
  std::string out;
  for (size_t i = 0; i <= last && i < segments.size(); ++i) {
    if (i == 0 && IsVirtualFolder(segments[0])) return segments[0];
    out += segments[i];
    if (out.back() != '/') out.push_back('/');
  }
  return out;
}

// "x.tar.gz" gives ".gz", and ".bashrc" gives the whole name.
std::string Extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// Only ASCII letters change; bytes of multibyte UTF-8 characters stay as they are.
std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vorn::DialogPath
