// Output bookkeeping. Removal during a frame is deferred twice: to the next acquisition (after the
// device is idle), then to a posted call on the main thread that destroys the output.
#include "output/GfxOutputManager.h"

#include "threading/MainThread.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

GfxOutputManager::GfxOutputManager(VulkanDevice& device) : device_(device) {}

GfxOutputManager::~GfxOutputManager() {
  // CancelPending comes before the tables are emptied; outputs are then erased from the last slot
  // down, so no erase has to move another entry into a gap, and every output goes before the
  // types.
  CancelPending();
  ScopedLock lock(lock_);
  pendingRemoval_.clear();
  removed_.clear();
  while (!outputs_.Empty()) outputs_.EraseAt(outputs_.Size() - 1);
  while (!types_.Empty()) types_.EraseAt(types_.Size() - 1);
}

GfxOutputTypeHandle GfxOutputManager::RegisterOutputType(std::unique_ptr<GfxOutputType> type) {
  MainThread::Get().RequireMainThread("GfxOutputManager::RegisterOutputType");
  return types_.Insert(std::move(type));
}

std::vector<std::unique_ptr<GfxOutputCreateInfo>> GfxOutputManager::EnumerateCreateInfos(
    const GfxOutputTypeHandle& type) {
  MainThread::Get().RequireMainThread("GfxOutputManager::EnumerateCreateInfos");
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> infos;
  // A valid handle limits the result to that type, and an unknown one yields an empty list; an
  // invalid handle collects every type's infos in table index order.
  if (type.IsValid()) {
    if (GfxOutputType* found = types_.Lookup(type)) infos = found->EnumerateCreateInfos(type);
    return infos;
  }
  for (size_t i = 0; i < types_.Size(); ++i) {
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> ofType =
        types_.ObjectAt(i)->EnumerateCreateInfos(types_.HandleAt(i));
    for (auto& info : ofType) infos.push_back(std::move(info));
  }
  return infos;
}

GfxOutputHandle GfxOutputManager::CreateOutput(GfxOutputCreateInfo& info) {
  // The output is built without the manager's lock, and only the insertion is guarded; a failed
  // build returns an invalid handle.
  std::unique_ptr<GfxOutput> output = info.CreateOutput(device_);
  if (!output) return GfxOutputHandle();
  ScopedLock lock(lock_);
  return outputs_.Insert(std::move(output));
}

bool GfxOutputManager::VisitOutput(const GfxOutputHandle& output, GfxOutputManagerVisitor& visitor) {
  ScopedLock lock(lock_);
  GfxOutput* found = outputs_.Lookup(output);
  if (!found) return false;
  // The visitor runs while the lock is held, so RemoveOutput cannot erase the output under it.
  visitor.Visit(*found);
  return true;
}

bool GfxOutputManager::VisitOutput(const GfxOutputHandle& output, GfxConstOutputManagerVisitor& visitor) const {
  ScopedLock lock(lock_);
  const GfxOutput* found = outputs_.Lookup(output);
  if (!found) return false;
  visitor.Visit(*found);
  return true;
}

bool GfxOutputManager::RemoveOutput(const GfxOutputHandle& output) {
  MainThread::Get().RequireMainThread("GfxOutputManager::RemoveOutput");
  ScopedLock lock(lock_);
  if (!outputs_.Lookup(output)) return false;
  // Mid-frame the output is only queued; a handle already pending or already moved to removed_ is
  // not queued twice, and true is still returned.
  if (frameInProgress_) {
    if (!pendingRemoval_.count(output) && !removed_.count(output)) pendingRemoval_.insert(output);
    return true;
  }
  // Outside a frame the device is drained and the output is destroyed at once, after clearing it
  // from both sets.
  device_.WaitIdle();
  pendingRemoval_.erase(output);
  removed_.erase(output);
  outputs_.Erase(output);
  return true;
}

std::vector<GfxAcquiredTarget> GfxOutputManager::AcquireTargets() {
  std::vector<GfxAcquiredTarget> targets;
  AcquireTargets(targets);
  return targets;
}

void GfxOutputManager::AcquireTargets(std::vector<GfxAcquiredTarget>& targets) {
  targets.clear();
  touched_.clear();
  bool moved = false;
  {
    ScopedLock lock(lock_);
    // Set before any acquisition so that a RemoveOutput from now until PresentTargets defers.
    // Example: with outputs A and B and B pending, this frame acquires only A, moves B to
    // removed_, and Post later lets Call erase B on the main thread.
    frameInProgress_ = true;
    for (size_t i = 0; i < outputs_.Size(); ++i) {
      const GfxOutputHandle& handle = outputs_.HandleAt(i);
      if (!pendingRemoval_.empty() && pendingRemoval_.count(handle)) {
        // Last frame may still be drawing into it.
        device_.WaitIdle();
        removed_.insert(handle);
        pendingRemoval_.erase(handle);
        moved = true;
        continue;
      }
      // Outputs waiting for Call are neither acquired nor touched.
      if (!removed_.empty() && removed_.count(handle)) continue;
      GfxOutput* output = outputs_.ObjectAt(i);
      touched_.push_back(output);
      GfxOutputTarget target = output->AcquireTarget();
      // Every output not set aside is recorded in touched_ even when its target is invalid, so a
      // display that just dropped its swapchain still gets AfterAcquire.
      if (target.valid) targets.push_back({handle, target});
    }
  }
  // Posting takes the main thread's list lock, which is held while the posted call takes ours:
  // never post while holding it.
  if (moved) Post();
  // The frame in progress keeps these outputs alive: removal waits for PresentTargets.
  for (GfxOutput* output : touched_) output->AfterAcquire();
}

void GfxOutputManager::PresentTargets(const std::vector<GfxAcquiredTarget>& targets) {
  ScopedLock lock(lock_);
  for (const GfxAcquiredTarget& entry : targets) {
    // Outputs whose handle is no longer live are skipped.
    if (GfxOutput* output = outputs_.Lookup(entry.output)) output->Present();
  }
  // Clearing this lets RemoveOutput destroy outputs immediately again.
  frameInProgress_ = false;
}

void GfxOutputManager::WithdrawTargets(const std::vector<GfxAcquiredTarget>& targets) {
  touched_.clear();
  {
    ScopedLock lock(lock_);
    for (const GfxAcquiredTarget& entry : targets) {
      GfxOutput* output = outputs_.Lookup(entry.output);
      if (output == nullptr) continue;
      // Only outputs still live are withdrawn and later given AfterAcquire.
      output->Withdraw();
      touched_.push_back(output);
    }
  }
  // Still inside the frame, so the outputs live; a rebuild timer starts outside every lock.
  for (GfxOutput* output : touched_) output->AfterAcquire();
}

size_t GfxOutputManager::OutputCount() const {
  ScopedLock lock(lock_);
  return outputs_.Size();
}

std::vector<GfxOutputHandle> GfxOutputManager::ListOutputs() const {
  ScopedLock lock(lock_);
  std::vector<GfxOutputHandle> handles;
  for (size_t i = 0; i < outputs_.Size(); ++i) handles.push_back(outputs_.HandleAt(i));
  return handles;
}

void GfxOutputManager::Call() {
  ScopedLock lock(lock_);
  // Erases every output that AcquireTargets moved aside; none of them is acquired after that move.
  for (const GfxOutputHandle& handle : removed_) outputs_.Erase(handle);
  removed_.clear();
}

}  // namespace vorn
