// One frame's graph of passes and images: registration, culling and the plan of image creations,
// layout transitions, barriers and submissions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "graph/FrameGraphImage.h"
#include "graph/FrameGraphImageTable.h"
#include "graph/FramePlan.h"
#include "graph/ResourceKeeper.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class FrameBlackboard;
class FrameGraphDevice;
class RenderPass;
class VulkanCommandBuffer;
class VulkanImage;
class VulkanSemaphore;

struct PassInput {
  FrameGraphImage image;
  vk::PipelineStageFlags stages;
  vk::ImageLayout layout = vk::ImageLayout::eUndefined;
};

struct PassOutput {
  FrameGraphImage image;
  vk::ClearValue clear{};
  bool hasClear = false;
  vk::PipelineStageFlags stages;
  vk::ImageLayout layout = vk::ImageLayout::eUndefined;
};

struct PassRecord {
  RenderPass* pass = nullptr;
  std::vector<PassInput> inputs;
  // In attachment order.
  std::vector<PassOutput> outputs;
  std::vector<SemaphoreHandle> waitSemaphores;
  std::vector<SemaphoreHandle> signalSemaphores;
  // External images the pass writes outside Vulkan (OpenGL draws into them), left in the layout the graph
  // holds for them: no attachments, but later readers depend on the pass.
  std::vector<FrameGraphImage> sideOutputs;
  // Signalled by the frame's last graphics submission, once every pass has read what it needed.
  std::vector<SemaphoreHandle> frameEndSignals;
  // The pass's own submission went out this frame.
  bool submitted = false;
  // Of the registered output this pass contributes to; set by culling.
  float uiScale = 1.0f;
  // Reserved by Compile; the early one only for passes that asked for it.
  VulkanCommandBuffer* earlyCommands = nullptr;
  VulkanCommandBuffer* graphicsCommands = nullptr;
  // Everything the pass bound while recording, held until Reset.
  ResourceKeeper keeper;
};

class FrameGraph {
 public:
  FrameGraph(FrameGraphDevice& device, FrameBlackboard& blackboard);
  ~FrameGraph();
  FrameGraph(const FrameGraph&) = delete;
  FrameGraph& operator=(const FrameGraph&) = delete;

  // Appends a record and calls the pass's Setup at once.
  void AddPass(RenderPass& pass);
  // Null after an error line when the image manager does not know the image. The graph never
  // creates or destroys it; it only returns it to its starting layout at the end of the frame.
  FrameGraphImage RegisterExternalInput(const ImageHandle& image);
  // Null after an error line for a description that is not 2D, a final layout other than present or
  // transfer source, or a family other than the graphics or transfer queue's.
  FrameGraphImage RegisterExternalOutput(const ImageDescription& description, VulkanSemaphore* renderDone,
                                         vk::ImageLayout finalLayout, uint32_t targetFamily, float uiScale);
  // The same for an output's own image (a swapchain image), which the graph uses without owning it.
  FrameGraphImage RegisterExternalOutput(VulkanImage& image, VulkanSemaphore* renderDone, vk::ImageLayout finalLayout,
                                         uint32_t targetFamily, float uiScale);
  // The same for an engine image the frame renders into; null after an error line when the image
  // manager does not know it.
  FrameGraphImage RegisterExternalOutput(const ImageHandle& image, VulkanSemaphore* renderDone,
                                         vk::ImageLayout finalLayout, uint32_t targetFamily, float uiScale);
  std::optional<ImageDescription> GetImageInfo(FrameGraphImage image) const;
  void RequestEarlyTransitions(RenderPass& pass);

  // Culls the passes no registered output needs and plans the frame. False after an error line.
  bool Compile();
  // Records and submits the compiled frame; the output fence goes with the last submission. False
  // after an error line; the frame's resources stay safe until Reset then.
  bool Execute();
  // After Compile or Execute failed: the frame's outputs were acquired and must still be handed back.
  // Clears every registered output, returns every external input from the layout the submitted work
  // left it in, and submits that with the output fence, so each output ends in its final layout with
  // its semaphore signalled and can be presented. False (after the Vulkan layer's line) when even that
  // cannot be recorded or submitted; the caller must then give the targets back another way.
  bool GiveBack();
  // True once the frame's fence was submitted and has signalled; never waits.
  bool PollFinished();
  // Forgets the frame: images, passes, plan. Handles issued before stop resolving.
  void Reset();

  const std::vector<PassRecord>& Passes() const { return passes_; }
  const FramePlan& Plan() const { return plan_; }
  const FrameGraphImageRecord* FindImage(FrameGraphImage image) const { return images_.Find(image); }
  // GetImageInfo without the error lines: for checks that have their own.
  std::optional<ImageDescription> Describe(FrameGraphImage image) const;
  FrameBlackboard& Blackboard() { return blackboard_; }

 private:
  friend class PassBuilder;
  PassRecord& Record(size_t pass) { return passes_[pass]; }
  FrameGraphImage InsertTransient(const ImageDescription& description);

  bool WantsEarlyTransitions(const RenderPass* pass) const;
  void Cull();
  bool PlanPasses();
  // Empties the plan but keeps the storage of its lists for the next one.
  void ClearPlan();
  // `giveBack` plans for a failed frame: every output is cleared, inputs start from their executed layout.
  bool PlanFinal(bool giveBack);
  void NoteExecuted(const std::vector<ImageBarrier>& barriers);
  bool RecordClears(VulkanCommandBuffer& commands);
  bool ReserveCommandBuffers();
  bool ExecutePass(const PassPlan& step);
  bool ExecuteFinal();
  // The final plan's graphics signals, and the passes' frame-end ones unless they went out already.
  void CollectFinalSignals();
  // Tells the submitted passes their frame-end signals are on the queue; once a frame.
  void FinalGraphicsSubmitted();
  // False after an error line when an image does not resolve on the device.
  bool RecordBarriers(VulkanCommandBuffer& commands, const std::vector<ImageBarrier>& barriers);
  bool CreateImages(const std::vector<FrameGraphImage>& images);
  bool RecordRenderPass(PassRecord& pass);
  vk::PipelineStageFlags ReadStagesFrom(size_t pass, FrameGraphImage image, vk::ImageLayout layout) const;

  FrameGraphDevice& device_;
  FrameBlackboard& blackboard_;
  // A handful a frame: a list whose storage is kept.
  std::vector<const RenderPass*> earlyTransitions_;
  FrameGraphImageTable images_;
  size_t outputCount_ = 0;
  std::vector<PassRecord> passes_;
  bool fenceCreated_ = false;
  bool fenceSubmitted_ = false;
  // The graphics half of a final plan that hands outputs to another queue went out without the fence.
  bool finalGraphicsSubmitted_ = false;
  // Release/acquire semaphores already signalled by a failed frame, kept until Reset (queue idle).
  std::vector<std::shared_ptr<VulkanSemaphore>> retiredSemaphores_;
  // Set by a successful Compile, cleared when Execute plays the plan: a plan is played once.
  bool compiled_ = false;
  FramePlan plan_;
  // Reused every frame so submitting allocates nothing once warm.
  std::vector<VulkanSemaphore*> scratchWaits_;
  std::vector<VulkanSemaphore*> scratchSignals_;
  std::vector<VulkanSemaphore*> scratchFinalSignals_;
  // The frame-end signals went out (with the final submission or a give-back): never twice.
  bool frameEndSignalled_ = false;
  std::vector<ImageBarrier> scratchBarriers_;
  std::vector<const FrameGraphImageRecord*> scratchTargets_;
  std::vector<FrameGraphImage> scratchWork_;
  std::vector<std::pair<FrameGraphImage, ImageHandle>> scratchInputs_;
  std::vector<uint8_t> scratchWritten_;
  // Pass plans of earlier frames, kept for the storage of their lists.
  std::vector<PassPlan> sparePlans_;
  // Pass records of earlier frames, emptied, kept for the storage of their lists.
  std::vector<PassRecord> spareRecords_;
};

}  // namespace vorn
