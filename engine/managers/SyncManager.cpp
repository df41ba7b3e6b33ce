// Semaphore and fence ownership by handle, and their collection once no handle refers to them.
#include "engine/managers/SyncManager.h"

#include "vulkan/handles/GarbageBins.h"
#include "platform/Log.h"

namespace vorn {
namespace {

// Walks last to first, so erasing (which moves the last entry into the hole) never skips an entry.
template <typename O, typename H>
void DoomUnreferenced(HandleTable<O, H>& table, ColdList<O>& doomed, uint64_t frame) {
  // `position-- > 0` tests before decrementing, so the loop visits Size()-1 down to 0 and ends
  // without wrapping the unsigned counter. An empty table runs no iterations.
  for (size_t position = table.Size(); position-- > 0;)
    if (!table.IsReferencedAt(position)) doomed.Add(table.EraseAt(position), frame);
}

}  // namespace

// The constructor is private, so Create uses new and registers the manager in the bins before
// handing it out.
std::unique_ptr<SyncManager> SyncManager::Create(const VulkanDevice& device, GarbageBins& bins) {
  std::unique_ptr<SyncManager> manager(new SyncManager(device));
  bins.Register(*manager);
  return manager;
}

// Leaves the bins first, then clears the doomed lists under the lock. The tables go with the
// members afterwards.
SyncManager::~SyncManager() {
  LeaveBins();
  ScopedLock lock(lock_);
  doomedSemaphores_.Clear();
  doomedFences_.Clear();
}

SemaphoreHandle SyncManager::CreateSemaphore() {
  std::unique_ptr<VulkanSemaphore> semaphore = VulkanSemaphore::Create(device_);
  // The semaphore is made before the lock is taken. A failure returns an invalid handle and leaves
  // the table unchanged.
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

// The frame is read once, so everything doomed in this pass is tagged with the same frame. Dooming
// runs before DestroyFinished, so anything taken out now waits on that frame rather than being
// destroyed in the same call.
void SyncManager::Collect() {
  ScopedLock lock(lock_);
  const uint64_t frame = CurrentFrame();
  DoomUnreferenced(fences_, doomedFences_, frame);
  DoomUnreferenced(semaphores_, doomedSemaphores_, frame);
  doomedFences_.DestroyFinished(Timeline());
  doomedSemaphores_.DestroyFinished(Timeline());
}

}  // namespace vorn
