// Playing a compiled frame back on the device: command buffers, barriers, render passes, submissions.
#include <vector>

#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphBarriers.h"
#include "graph/FrameGraphDevice.h"
#include "graph/RenderPass.h"
#include "platform/Log.h"

namespace vorn {

using Queue = FrameGraphDevice::Queue;

// Each kept pass gets a graphics buffer, plus an early-transition buffer when it asks for one. The
// first failed allocation stops the loop. Buffers already reserved stay with the device, which
// keeps them until the frame's fence is released.
bool FrameGraph::ReserveCommandBuffers() {
  for (PassRecord& pass : passes_) {
    if (WantsEarlyTransitions(pass.pass)) {
      pass.earlyCommands = device_.AllocateCommands(Queue::Graphics);
      if (pass.earlyCommands == nullptr) {
        VORN_ERROR("FrameGraph compilation failed, failed reserving early transition command buffer.");
        return false;
      }
    }
    pass.graphicsCommands = device_.AllocateCommands(Queue::Graphics);
    if (pass.graphicsCommands == nullptr) {
      VORN_ERROR("FrameGraph compilation failed, failed reserving graphics command buffer.");
      return false;
    }
  }
  return true;
}

// compiled_ is cleared before any work, so a second Execute without a new Compile trips the
// expectation even when this one failed half-way. Passes run in plan order, and the final
// submission follows only if every pass succeeded.
bool FrameGraph::Execute() {
  VORN_EXPECTS(compiled_ && fenceCreated_,
               "FrameGraph::Execute called without a successful Compile since the last Execute or Reset.");
  compiled_ = false;
  for (const PassPlan& step : plan_.passes) {
    if (!ExecutePass(step)) return false;
  }
  return ExecuteFinal();
}

bool FrameGraph::CreateImages(const std::vector<FrameGraphImage>& images) {
  for (FrameGraphImage image : images) {
    FrameGraphImageRecord* record = images_.Find(image);
    if (record == nullptr) {
      VORN_ERROR("FrameGraph execution failed, an output image is missing.");
      return false;
    }
    // An image already created is not made again, even when it is listed a second time.
    if (record->createdImage.IsValid()) continue;
    if (!device_.CreateImage(image, *record)) {
      VORN_ERROR("FrameGraph failed ensuring output image status. Failed creating new image.");
      return false;
    }
  }
  return true;
}

bool FrameGraph::RecordBarriers(VulkanCommandBuffer& commands, const std::vector<ImageBarrier>& barriers) {
  for (const ImageBarrier& barrier : barriers) {
    const FrameGraphImageRecord* record = images_.Find(barrier.image);
    // Only the error message depends on the kind. An external input always counts as an input, and
    // a transient counts as one only when the barrier moves it to shader-read or transfer-source
    // layout. For example, a transient going to colour attachment layout, or any external output,
    // reports an output error.
    if (record == nullptr || !device_.Resolves(*record)) {
      // Transients move to a read layout only for a pass that reads them.
      const bool read = barrier.newLayout == vk::ImageLayout::eShaderReadOnlyOptimal ||
                        barrier.newLayout == vk::ImageLayout::eTransferSrcOptimal;
      const bool input = record != nullptr && (record->kind == FrameGraphImageRecord::ExternalInput ||
                                               (record->kind == FrameGraphImageRecord::Transient && read));
      if (input) {
        VORN_ERROR("FrameGraph failed ensuring input image status, image is unknown.");
      } else {
        VORN_ERROR("FrameGraph failed ensuring output image status, image is unknown.");
      }
      return false;
    }
    device_.RecordBarrier(commands, barrier, *record);
  }
  return true;
}

bool FrameGraph::ExecutePass(const PassPlan& step) {
  PassRecord& pass = passes_[step.pass];
  if (pass.graphicsCommands == nullptr || !device_.BeginCommands(*pass.graphicsCommands)) return false;
  if (pass.earlyCommands != nullptr && !device_.BeginCommands(*pass.earlyCommands)) return false;
  if (!CreateImages(step.createImages)) return false;
  // With an early buffer, the barriers are submitted on their own with no waits, signals or fence.
  // They then reach the queue before the render pass, whose submission waits on the pass's
  // semaphores.
  VulkanCommandBuffer& barrierCommands = pass.earlyCommands != nullptr ? *pass.earlyCommands : *pass.graphicsCommands;
  if (!RecordBarriers(barrierCommands, step.barriers)) return false;
  if (pass.earlyCommands != nullptr) {
    if (!device_.EndCommands(*pass.earlyCommands) || !device_.FlushStreams() ||
        !device_.Submit(Queue::Graphics, *pass.earlyCommands, {}, {}, {}, false))
      return false;
    // executedLayout moves only after the submission carrying the barriers has succeeded, so a
    // failed frame gives its images back from the layouts the GPU will really reach.
    NoteExecuted(step.barriers);
  }
  if (!RecordRenderPass(pass)) return false;
  if (!device_.EndCommands(*pass.graphicsCommands)) return false;

  // The scratch vectors are cleared rather than rebuilt, so a steady frame keeps their storage
  // from pass to pass.
  std::vector<VulkanSemaphore*>& waits = scratchWaits_;
  std::vector<VulkanSemaphore*>& signals = scratchSignals_;
  waits.clear();
  signals.clear();
  // An unknown handle is a broken expectation here, not a skipped wait, unlike the device's null
  // skipping.
  for (const SemaphoreHandle& handle : pass.waitSemaphores) {
    VulkanSemaphore* semaphore = device_.FindSemaphore(handle);
    VORN_EXPECTS(semaphore != nullptr, "FrameGraph pass waits on a semaphore the SyncManager does not know.");
    waits.push_back(semaphore);
  }
  for (const SemaphoreHandle& handle : pass.signalSemaphores) {
    VulkanSemaphore* semaphore = device_.FindSemaphore(handle);
    VORN_EXPECTS(semaphore != nullptr, "FrameGraph pass signals a semaphore the SyncManager does not know.");
    signals.push_back(semaphore);
  }
  // Streamed data must be flushed before each submission so that the submitted work sees it.
  if (!device_.FlushStreams()) return false;
  if (!device_.Submit(Queue::Graphics, *pass.graphicsCommands, waits, step.waitStage, signals, false)) return false;
  if (pass.earlyCommands == nullptr) NoteExecuted(step.barriers);
  // Only passes marked here have their frame-end signals collected and their AfterFrameSubmit
  // called.
  pass.submitted = true;
  pass.pass->AfterSubmit(blackboard_);
  return true;
}

void FrameGraph::NoteExecuted(const std::vector<ImageBarrier>& barriers) {
  for (const ImageBarrier& barrier : barriers)
    if (FrameGraphImageRecord* record = images_.Find(barrier.image)) record->executedLayout = barrier.newLayout;
}

bool FrameGraph::RecordRenderPass(PassRecord& pass) {
  InputImageMap& inputs = scratchInputs_;
  inputs.clear();
  for (const PassInput& input : pass.inputs) {
    const FrameGraphImageRecord* record = images_.Find(input.image);
    if (record == nullptr) {
      VORN_ERROR("FrameGraph execution failed, an input image is missing.");
      return false;
    }
    // A transient is read through its created image and an external input through its engine
    // image. An external output may not be read at all.
    const ImageHandle image =
        record->kind == FrameGraphImageRecord::Transient ? record->createdImage : record->externalImage;
    if (record->kind == FrameGraphImageRecord::ExternalOutput || !image.IsValid()) {
      VORN_ERROR("FrameGraph execution failed, an input image handle is not valid.");
      return false;
    }
    inputs.emplace_back(input.image, image);
  }
  std::vector<const FrameGraphImageRecord*>& targets = scratchTargets_;
  targets.clear();
  // Targets keep the order of pass.outputs, which RecordPass takes as attachment order.
  for (const PassOutput& output : pass.outputs) {
    const FrameGraphImageRecord* record = images_.Find(output.image);
    if (record == nullptr || !device_.Resolves(*record)) {
      VORN_ERROR("FrameGraph failed ensuring output image status, image is unknown.");
      return false;
    }
    targets.push_back(record);
  }
  return device_.RecordPass(*pass.graphicsCommands, pass, targets, inputs, blackboard_);
}

bool FrameGraph::RecordClears(VulkanCommandBuffer& commands) {
  for (FrameGraphImage image : plan_.final.clears) {
    const FrameGraphImageRecord* record = images_.Find(image);
    if (record == nullptr || !device_.Resolves(*record)) {
      VORN_ERROR("FrameGraph failed ensuring output image status, image is unknown.");
      return false;
    }
    // Each clear gets its own BeforeClear barrier, recorded into the same buffer just before it;
    // the scratch vector is reused with a single element.
    scratchBarriers_.assign(1, FrameGraphBarriers::BeforeClear(image, record->description.format));
    if (!RecordBarriers(commands, scratchBarriers_)) return false;
    if (!device_.RecordClear(commands, image, *record)) return false;
  }
  return true;
}

void FrameGraph::CollectFinalSignals() {
  std::vector<VulkanSemaphore*>& signals = scratchFinalSignals_;
  signals.assign(plan_.final.graphicsSignals.begin(), plan_.final.graphicsSignals.end());
  // Once a final graphics submission has gone out, the passes' frame-end semaphores were already
  // signalled. A later GiveBack re-run then signals only the plan's own semaphores.
  if (frameEndSignalled_) return;
  // A pass that never reached the queue will not commit what it meant to signal, so nothing waits for it.
  for (const PassRecord& pass : passes_) {
    if (!pass.submitted) continue;
    for (const SemaphoreHandle& handle : pass.frameEndSignals) {
      VulkanSemaphore* semaphore = device_.FindSemaphore(handle);
      VORN_EXPECTS(semaphore != nullptr, "FrameGraph pass signals a semaphore the SyncManager does not know.");
      signals.push_back(semaphore);
    }
  }
}

void FrameGraph::FinalGraphicsSubmitted() {
  // The flag makes this run once per frame, so each submitted pass sees AfterFrameSubmit at most
  // once, even across GiveBack.
  if (frameEndSignalled_) return;
  frameEndSignalled_ = true;
  for (PassRecord& pass : passes_)
    if (pass.submitted) pass.pass->AfterFrameSubmit(blackboard_);
}

bool FrameGraph::ExecuteFinal() {
  const FinalPlan& final = plan_.final;
  CollectFinalSignals();
  // With nothing to clear, transition or signal, no command buffer is used and no fence is
  // submitted. fenceSubmitted_ then stays as it was.
  if (final.barriers.empty() && final.clears.empty() && scratchFinalSignals_.empty()) return true;
  VulkanCommandBuffer* commands = device_.AllocateCommands(Queue::Graphics);
  if (commands == nullptr || !device_.BeginCommands(*commands)) return false;
  if (!RecordClears(*commands)) return false;
  if (!RecordBarriers(*commands, final.barriers) || !device_.EndCommands(*commands)) return false;
  if (!device_.FlushStreams()) return false;
  // Without a hand-off to another family, one graphics submission carries the fence. Otherwise the
  // graphics work goes out without it, and the transfer submission that acquires the outputs
  // carries it.
  if (final.acquireBarriers.empty()) {
    if (!device_.Submit(Queue::Graphics, *commands, {}, {}, scratchFinalSignals_, true)) return false;
    NoteExecuted(final.barriers);
    fenceSubmitted_ = true;
    FinalGraphicsSubmitted();
    return true;
  }
  if (!device_.Submit(Queue::Graphics, *commands, {}, {}, scratchFinalSignals_, false)) return false;
  // Should the transfer side fail, the frame is given back from where this work left the images.
  NoteExecuted(final.barriers);
  // This marks that the release semaphores have been signalled, so GiveBack must replace them
  // before signalling again.
  finalGraphicsSubmitted_ = true;
  FinalGraphicsSubmitted();
  VulkanCommandBuffer* transfer = device_.AllocateCommands(Queue::Transfer);
  if (transfer == nullptr || !device_.BeginCommands(*transfer)) return false;
  if (!RecordBarriers(*transfer, final.acquireBarriers) || !device_.EndCommands(*transfer)) return false;
  // The transfer submission waits on transferWaits at transferWaitStage and signals the outputs'
  // render-done semaphores.
  if (!device_.Submit(Queue::Transfer, *transfer, final.transferWaits, final.transferWaitStage, final.transferSignals,
                      true))
    return false;
  fenceSubmitted_ = true;
  return true;
}

bool FrameGraph::GiveBack() {
  // A frame whose fence went out has presented its outputs through the normal path already.
  if (fenceSubmitted_) return true;
  // A frame that failed before its fence existed still needs one for the final submission below.
  if (!fenceCreated_) {
    if (!device_.CreateOutputFence()) return false;
    fenceCreated_ = true;
  }
  compiled_ = false;
  ClearPlan();
  if (finalGraphicsSubmitted_) {
    // The failed final submission already signalled these; signalling one again before anyone waited
    // on it is not allowed, so the outputs get fresh ones.
    for (size_t i = 0; i < images_.Size(); ++i) {
      FrameGraphImageRecord& record = images_.RecordAt(i);
      if (!record.releaseAcquire) continue;
      std::shared_ptr<VulkanSemaphore> fresh = device_.CreateReleaseAcquireSemaphore();
      if (!fresh) return false;
      // The old semaphore is moved into retiredSemaphores_ rather than dropped, which keeps the
      // graph's reference alive. If a later creation fails, finalGraphicsSubmitted_ is still true,
      // so another call replaces every output's semaphore again.
      retiredSemaphores_.push_back(std::move(record.releaseAcquire));
      record.releaseAcquire = std::move(fresh);
    }
    finalGraphicsSubmitted_ = false;
  }
  // The final work is planned again from scratch and run through the same ExecuteFinal path as a
  // normal frame.
  PlanFinal(true);
  return ExecuteFinal();
}

// This is false until a fence submission has gone out, and it never blocks.
bool FrameGraph::PollFinished() { return fenceSubmitted_ && device_.OutputFenceSignalled(); }

}  // namespace vorn
