// Path helpers that need no operating system; the file system calls live in native/linux/.
#include "platform/File.h"

namespace vorn::File {

std::string Normalise(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// An empty path counts as a directory path, so DirectoryOf and Parent treat "" as a directory.
bool IsDirectoryPath(std::string_view path) { return path.empty() || path.back() == '/' || path.back() == '\\'; }

std::string Join(std::string_view directory, std::string_view relative) {
  std::string out = Normalise(directory);
  // The separator is only added after a non-empty directory: Join("", "a") gives "a", and
  // Join("x", "a") gives "x/a".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += Normalise(relative);
  // Each "/../" removes itself together with the segment before it.
  for (size_t pos; (pos = out.find("/../")) != std::string::npos;) {
    // Trace for "a/b/../c": pos 3, the previous slash is at 1, begin is 2, and erasing 5
    // characters removes "b/../", which leaves "a/c". With no earlier slash, "b/../c" erases from
    // 0 and gives "c".
    size_t segment = pos == 0 ? std::string::npos : out.rfind('/', pos - 1);
    size_t begin = segment == std::string::npos ? 0 : segment + 1;
    if (pos == 0) {
      // "/../x" loses its "/..", which leaves "/x".
      out.erase(0, 3);  // nothing above the root to remove
      continue;
    }
    out.erase(begin, pos + 4 - begin);
  }
  return out;
}

std::string DirectoryOf(std::string_view path) {
  std::string p = Normalise(path);
  if (IsDirectoryPath(p)) return p;
  size_t slash = p.rfind('/');
  // With no slash the path is a bare file name, which has no directory part.
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string Parent(std::string_view path) {
  std::string p = Normalise(path);
  if (!IsDirectoryPath(p)) return DirectoryOf(p);
  // "" and "/" have no parent.
  if (p.size() < 2) return {};
  // The search starts before the trailing slash: "a/b/" finds index 1 and gives "a/".
  size_t slash = p.rfind('/', p.size() - 2);
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string FileName(std::string_view path) {
  std::string p = Normalise(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string AbsolutePath(std::string_view path) {
  std::string p = Normalise(path);
  // ":/" anywhere also counts as absolute, so a drive-letter path such as "C:/x" is returned
  // unchanged.
  if (p.find(":/") != std::string::npos || (!p.empty() && p.front() == '/')) return p;
  return Join(GetSpecialLocation(SpecialLocation::CurrentDirectory), p);
}

}  // namespace vorn::File
