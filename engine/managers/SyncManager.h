// Owns the engine's semaphores (and a table for fences) and hands them out by handle, so passes and the
// interop layer can share them without deciding who destroys them: the last dropped handle does.
#pragma once

#include <memory>
#include <string>

#include "vulkan/handles/ColdList.h"
#include "vulkan/handles/GarbageBin.h"
#include "vulkan/handles/HandleTable.h"
#include "engine/managers/EngineHandles.h"
#include "threading/RecursiveLock.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

class GarbageBins;
class VulkanDevice;

class SyncManager : public GarbageBin {
 public:
  // Registers the manager in `bins`. Never null.
  static std::unique_ptr<SyncManager> Create(const VulkanDevice& device, GarbageBins& bins);
  // Destroys every fence and semaphore it still owns.
  ~SyncManager() override;

  // Invalid when the semaphore cannot be made.
  SemaphoreHandle CreateSemaphore();
  // Takes over a semaphore made elsewhere (an exportable one); an empty pointer gives an invalid handle.
  SemaphoreHandle RegisterSemaphore(std::unique_ptr<VulkanSemaphore> semaphore);
  VulkanSemaphore* GetSemaphore(const SemaphoreHandle& handle) const;

  // The fence table: the engine keeps its frame fences itself, so only callers that want a fence
  // shared by handle put one here. Invalid when the fence cannot be made.
  FenceHandle CreateFence();
  VulkanFence* GetFence(const FenceHandle& handle) const;

  // "Managed Fences: <n>\nManaged Semaphores: <m>"
  std::string Statistics() const;
  size_t FenceCount() const;
  size_t SemaphoreCount() const;

  // Takes every fence and semaphore no handle outside the manager refers to out of the tables, and
  // destroys it once no frame that was running then still runs: a frame's own submissions (an
  // interop pass's conversion) may wait on or signal a semaphore whose handle is already gone.
  void Collect() override;
  void Reclaim() override {}

 private:
  explicit SyncManager(const VulkanDevice& device) : device_(device) {}

  const VulkanDevice& device_;
  mutable RecursiveLock lock_;
  HandleTable<VulkanFence, FenceHandle> fences_;
  HandleTable<VulkanSemaphore, SemaphoreHandle> semaphores_;
  ColdList<VulkanFence> doomedFences_;
  ColdList<VulkanSemaphore> doomedSemaphores_;
};

}  // namespace vorn
