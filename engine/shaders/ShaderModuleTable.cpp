// Locked access to the module handle table.
#include "engine/shaders/ShaderModuleTable.h"

namespace vorn {

ModuleHandle ShaderModuleTable::Insert(std::unique_ptr<VulkanShaderModule> module) {
  ScopedLock lock(lock_);
  return modules_.Insert(std::move(module));
}

VulkanShaderModule* ShaderModuleTable::Find(const Handle& handle) const {
  ScopedLock lock(lock_);
  return modules_.Lookup(handle);
}

std::unique_ptr<VulkanShaderModule> ShaderModuleTable::Erase(const Handle& handle) {
  ScopedLock lock(lock_);
  return modules_.Erase(handle);
}

size_t ShaderModuleTable::EraseUnreferenced() {
  ScopedLock lock(lock_);
  size_t erased = 0;
  size_t position = 0;
  // Erasing moves the last entry into the freed position, so that position is looked at again.
  while (position < modules_.Size()) {
    if (modules_.IsReferencedAt(position)) {
      ++position;
    } else {
      modules_.EraseAt(position);
      ++erased;
    }
  }
  return erased;
}

size_t ShaderModuleTable::EraseUnreferencedOnePass() {
  ScopedLock lock(lock_);
  size_t erased = 0;
  for (size_t position = 0; position < modules_.Size(); ++position) {
    if (modules_.IsReferencedAt(position)) continue;
    modules_.EraseAt(position);
    ++erased;
  }
  return erased;
}

size_t ShaderModuleTable::Size() const {
  ScopedLock lock(lock_);
  return modules_.Size();
}

}  // namespace vorn
