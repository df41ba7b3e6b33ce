// The engine's outputs: registered types, live outputs, per-frame targets, removal safe while a
// frame is in flight.
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "threading/AsyncCallable.h"
#include "threading/RecursiveLock.h"
#include "output/GfxOutput.h"
#include "output/GfxOutputHandles.h"
#include "output/GfxOutputManagerVisitor.h"
#include "output/GfxOutputType.h"

namespace vorn {

class VulkanDevice;

struct GfxAcquiredTarget {
  GfxOutputHandle output;
  GfxOutputTarget target;
};

class GfxOutputManager : public AsyncCallable {
 public:
  explicit GfxOutputManager(VulkanDevice& device);
  // After the device is idle: destroys every remaining output, then the types.
  ~GfxOutputManager() override;

  // Main thread.
  GfxOutputTypeHandle RegisterOutputType(std::unique_ptr<GfxOutputType> type);
  // Main thread. Of one type, or of every registered type in registration order for an invalid handle.
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> EnumerateCreateInfos(
      const GfxOutputTypeHandle& type = GfxOutputTypeHandle());
  // An invalid handle when the output cannot be made.
  GfxOutputHandle CreateOutput(GfxOutputCreateInfo& info);
  // False when the handle is not live.
  bool VisitOutput(const GfxOutputHandle& output, GfxOutputManagerVisitor& visitor);
  bool VisitOutput(const GfxOutputHandle& output, GfxConstOutputManagerVisitor& visitor) const;
  // Main thread. During a frame the output stays until the next frame's acquisition, then the main
  // thread destroys it. True for a live handle.
  bool RemoveOutput(const GfxOutputHandle& output);

  // Render thread, once per frame: the valid targets of the live outputs.
  std::vector<GfxAcquiredTarget> AcquireTargets();
  // The same into `targets` (cleared first), which keeps its storage from frame to frame.
  void AcquireTargets(std::vector<GfxAcquiredTarget>& targets);
  // Render thread, after the frame graph ran; ends the frame. Every acquired target must be either
  // presented here or withdrawn before: an output left holding an acquired image blocks later.
  void PresentTargets(const std::vector<GfxAcquiredTarget>& targets);
  // Render thread, before PresentTargets: targets the frame could not render into. Each output gives
  // its target back without presenting it (a display drops its swapchain and rebuilds it).
  void WithdrawTargets(const std::vector<GfxAcquiredTarget>& targets);

  size_t OutputCount() const;
  // The live outputs' handles in the table's order (removal moves the last one into the gap).
  std::vector<GfxOutputHandle> ListOutputs() const;

 protected:
  // Main thread: destroys the outputs no frame uses any more.
  void Call() override;

 private:
  VulkanDevice& device_;
  HandleTable<GfxOutputType, GfxOutputTypeHandle> types_;

  mutable RecursiveLock lock_;
  HandleTable<GfxOutput, GfxOutputHandle> outputs_;
  bool frameInProgress_ = false;
  std::unordered_set<GfxOutputHandle> pendingRemoval_;
  std::unordered_set<GfxOutputHandle> removed_;
  // Render thread only: reused so that a steady frame allocates nothing here.
  std::vector<GfxOutput*> touched_;
};

}  // namespace vorn
