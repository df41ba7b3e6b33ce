// The shader modules of the engine, reached through ModuleHandles; every call takes the table's lock.
#pragma once

#include <cstddef>
#include <memory>

#include "vulkan/handles/HandleTable.h"
#include "engine/shaders/ShaderHandles.h"
#include "threading/RecursiveLock.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {

class ShaderModuleTable {
 public:
  ModuleHandle Insert(std::unique_ptr<VulkanShaderModule> module);
  // Null when the handle does not resolve. The module lives while the caller holds the handle.
  VulkanShaderModule* Find(const Handle& handle) const;
  std::unique_ptr<VulkanShaderModule> Erase(const Handle& handle);
  // Destroys every module no handle outside the table refers to; returns how many.
  size_t EraseUnreferenced();
  // One forward pass: a module moved into a position already passed is left for the next pass.
  size_t EraseUnreferencedOnePass();
  size_t Size() const;

 private:
  mutable RecursiveLock lock_;
  HandleTable<VulkanShaderModule, ModuleHandle> modules_;
};

}  // namespace vorn
