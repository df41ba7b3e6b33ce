// Temporary shader folders for the bin tests.
#include "ShaderTestFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

namespace vorn {

// The folder name joins two draws from std::random_device, which makes a clash between concurrent
// tests unlikely, and create_directories simply reuses a folder that already exists.
ShaderTestFolder::ShaderTestFolder() {
  std::random_device random;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vorn-shaders-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(folder);
  // The trailing slash lets Write and SetTime build file paths by plain string concatenation.
  path_ = folder.string() + "/";
}

ShaderTestFolder::~ShaderTestFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when the folder is already gone or
  // cannot be removed.
  std::filesystem::remove_all(path_, ignored);
}

std::string ShaderTestFolder::Write(const std::string& name, const std::string& text) const {
  const std::filesystem::path file = path_ + name;
  // A name with subfolders, such as "lib/a.glsl", creates path_/lib first.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

void ShaderTestFolder::SetTime(const std::string& name, int64_t milliseconds) const {
  // 2026-01-01 00:00:00 UTC: far from the epoch, so no whole-second rounding crosses zero.
  const int64_t base = 1767225600;
  // Worked example: 1500 milliseconds gives tv_sec = base + 1 and tv_nsec = 500000000.
  const int64_t total = base * 1000 + milliseconds;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = total / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (total % 1000) * 1000000;
  // Access time (index 0) and modification time (index 1) get the same value.
  utimensat(AT_FDCWD, (path_ + name).c_str(), times, 0);
}

}  // namespace vorn
