// Semaphore and fence ownership by handle, and their collection once no handle refers to them.
#include "engine/managers/SyncManager.h"

#include "engine/handles/GarbageBins.h"
#include "platform/Log.h"

namespace vorn {
namespace {

// Walks last to first, so erasing (which moves the last entry into the hole) never skips an entry.
template <typename O, typename H>
void DestroyUnreferenced(HandleTable<O, H>& table) {
  for (size_t position = table.Size(); position-- > 0;)
    if (!table.IsReferencedAt(position)) table.EraseAt(position);
}

}  // namespace

std::unique_ptr<SyncManager> SyncManager::Create(const VulkanDevice& device, GarbageBins& bins) {
  std::unique_ptr<SyncManager> manager(new SyncManager(device));
  bins.Register(*manager);
  return manager;
}

SyncManager::~SyncManager() { LeaveBins(); }

SemaphoreHandle SyncManager::CreateSemaphore() {
  std::unique_ptr<VulkanSemaphore> semaphore = VulkanSemaphore::Create(device_);
  if (!semaphore) return SemaphoreHandle();
  ScopedLock lock(lock_);
  return semaphores_.Insert(std::move(semaphore));
}

SemaphoreHandle SyncManager::RegisterSemaphore(std::unique_ptr<VulkanSemaphore> semaphore) {
  if (!semaphore) {
    VORN_WARN("Trying to register empty semaphore wrapper, returning invalid handle.");
    return SemaphoreHandle();
  }
  ScopedLock lock(lock_);
  return semaphores_.Insert(std::move(semaphore));
}

VulkanSemaphore* SyncManager::GetSemaphore(const SemaphoreHandle& handle) const {
  ScopedLock lock(lock_);
  return semaphores_.Lookup(handle);
}

FenceHandle SyncManager::CreateFence() {
  std::unique_ptr<VulkanFence> fence = VulkanFence::Create(device_);
  if (!fence) return FenceHandle();
  ScopedLock lock(lock_);
  return fences_.Insert(std::move(fence));
}

VulkanFence* SyncManager::GetFence(const FenceHandle& handle) const {
  ScopedLock lock(lock_);
  return fences_.Lookup(handle);
}

std::string SyncManager::Statistics() const {
  ScopedLock lock(lock_);
  return "Managed Fences: " + std::to_string(fences_.Size()) +
         "\nManaged Semaphores: " + std::to_string(semaphores_.Size());
}

size_t SyncManager::FenceCount() const {
  ScopedLock lock(lock_);
  return fences_.Size();
}

size_t SyncManager::SemaphoreCount() const {
  ScopedLock lock(lock_);
  return semaphores_.Size();
}

void SyncManager::Collect() {
  ScopedLock lock(lock_);
  DestroyUnreferenced(fences_);
  DestroyUnreferenced(semaphores_);
}

}  // namespace vorn
