// The library table behind "#import".
#include "engine/shaders/ShaderLibrary.h"

namespace vorn {

// Takes the lock exclusively; an existing name is overwritten.
void ShaderLibrary::Add(const std::string& name, std::string text) {
  ScopedExclusiveLock lock(lock_);
  texts_[name] = std::move(text);
}

// Shared lock, so lookups run in parallel. The text is returned as a copy, so it stays valid after
// unlocking.
std::optional<std::string> ShaderLibrary::Find(const std::string& name) const {
  ScopedSharedLock lock(lock_);
  const auto found = texts_.find(name);
  if (found == texts_.end()) return std::nullopt;
  return found->second;
}

}  // namespace vorn
