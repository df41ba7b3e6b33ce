// A fresh temporary folder for shader files, with helpers to write files and set their modification times.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn {

class ShaderTestFolder {
 public:
  ShaderTestFolder();
  ~ShaderTestFolder();
  ShaderTestFolder(const ShaderTestFolder&) = delete;
  ShaderTestFolder& operator=(const ShaderTestFolder&) = delete;

  // The folder with a trailing "/".
  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const;
  // Sets the file's modification time to a fixed base time plus the given milliseconds.
  void SetTime(const std::string& name, int64_t milliseconds) const;

 private:
  std::string path_;
};

}  // namespace vorn
