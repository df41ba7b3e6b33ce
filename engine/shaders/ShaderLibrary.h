// GLSL texts that shader sources pull in by name with "#import". Readers and writers may be on any thread.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "threading/ReadWriteLock.h"

namespace vorn {

class ShaderLibrary {
 public:
  // Replaces the text of a name already present.
  void Add(const std::string& name, std::string text);
  // Null for an unknown name.
  std::optional<std::string> Find(const std::string& name) const;

 private:
  mutable ReadWriteLock lock_;
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace vorn
