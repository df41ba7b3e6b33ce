// Registration, culling and planning of one frame.
#include "graph/FrameGraph.h"

#include <algorithm>
#include <string>

#include "graph/FrameBlackboard.h"
#include "graph/FrameGraphBarriers.h"
#include "graph/FrameGraphDevice.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"
#include "platform/Log.h"
#include "vulkan/VulkanImage.h"

namespace vorn {

namespace {

// The layouts an output leaves the frame in are checked at registration: anything else here is the
// graph's own mistake.
[[noreturn]] void UnknownTransition(const char* prefix, vk::ImageLayout from, vk::ImageLayout to) {
  VORN_FATAL(prefix << vk::to_string(from) << " to " << vk::to_string(to));
}

bool Contains(const std::vector<FrameGraphImage>& images, FrameGraphImage image) {
  return std::find(images.begin(), images.end(), image) != images.end();
}

}  // namespace

FrameGraph::FrameGraph(FrameGraphDevice& device, FrameBlackboard& blackboard)
    : device_(device), blackboard_(blackboard) {}

// Destruction goes through Reset, which releases the output fence if one was created and parks the
// pass records.
FrameGraph::~FrameGraph() { Reset(); }

// Reuses an emptied record from an earlier frame, so the record's lists keep the capacity they
// grew to; Reset is where records are emptied before being parked in spareRecords_.
void FrameGraph::AddPass(RenderPass& pass) {
  PassRecord record;
  if (!spareRecords_.empty()) {
    record = std::move(spareRecords_.back());
    spareRecords_.pop_back();
  }
  record.pass = &pass;
  passes_.push_back(std::move(record));
  // Setup runs at once with a builder bound to this record's index, so the pass's inputs, outputs
  // and semaphores are in the record before AddPass returns.
  PassBuilder builder(*this, passes_.size() - 1);
  pass.Setup(builder, blackboard_);
}

FrameGraphImage FrameGraph::RegisterExternalInput(const ImageHandle& image) {
  // Only checks that the handle resolves; the input stores no description, and Describe asks the
  // device again each time.
  if (!device_.DescribeImage(image)) {
    VORN_ERROR("FrameGraph external input registration failed, handle does not reference a known image.");
    return {};
  }
  FrameGraphImageRecord record;
  record.kind = FrameGraphImageRecord::ExternalInput;
  record.externalImage = image;
  // The graph assumes an external input arrives shader-readable. PlanFinal sends it back to
  // initialLayout, and a give-back starts from executedLayout.
  record.currentLayout = vk::ImageLayout::eShaderReadOnlyOptimal;
  record.executedLayout = vk::ImageLayout::eShaderReadOnlyOptimal;
  record.initialLayout = vk::ImageLayout::eShaderReadOnlyOptimal;
  return images_.Insert(std::move(record));
}

FrameGraphImage FrameGraph::RegisterExternalOutput(const ImageDescription& description, VulkanSemaphore* renderDone,
                                                   vk::ImageLayout finalLayout, uint32_t targetFamily, float uiScale) {
  if (description.kind != ImageDescription::Image2D) {
    VORN_ERROR("FrameGraph external output registration failed, only 2D images are supported.");
    return {};
  }
  if (finalLayout != vk::ImageLayout::ePresentSrcKHR && finalLayout != vk::ImageLayout::eTransferSrcOptimal) {
    VORN_ERROR(
        "FrameGraph external output registration failed, only supporting present source and transfer "
        "source layouts.");
    return {};
  }
  FrameGraphImageRecord record;
  // An output on the graphics family needs no handoff. An output on the transfer family gets a
  // release/acquire semaphore, so PlanFinal can split the final work into a graphics release and a
  // transfer acquire.
  if (targetFamily != device_.GraphicsFamily()) {
    if (targetFamily != device_.TransferFamily()) {
      VORN_ERROR(
          "FrameGraph external output registration failed, outputting to a queue other than the graphics "
          "or transfer queue is not supported.");
      return {};
    }
    record.releaseAcquire = device_.CreateReleaseAcquireSemaphore();
    if (!record.releaseAcquire) {
      VORN_ERROR("FrameGraph external output registration failed, could not create releaseAcquire semaphore.");
      return {};
    }
  }
  record.kind = FrameGraphImageRecord::ExternalOutput;
  // Undefined marks an output nothing has drawn into; PlanFinal clears any output still in this
  // layout.
  record.currentLayout = vk::ImageLayout::eUndefined;
  record.description = description;
  record.renderDone = renderDone;
  record.finalLayout = finalLayout;
  record.targetFamily = targetFamily;
  record.uiScale = uiScale;
  const FrameGraphImage image = images_.Insert(std::move(record));
  // Compile refuses to run while this count is zero.
  ++outputCount_;
  return image;
}

FrameGraphImage FrameGraph::RegisterExternalOutput(VulkanImage& image, VulkanSemaphore* renderDone,
                                                   vk::ImageLayout finalLayout, uint32_t targetFamily, float uiScale) {
  // The image is attached only when the returned handle resolves, so a failed registration returns
  // the null handle unchanged.
  const FrameGraphImage output =
      RegisterExternalOutput(image.Description(), renderDone, finalLayout, targetFamily, uiScale);
  if (FrameGraphImageRecord* record = images_.Find(output)) record->outputImage = &image;
  return output;
}

FrameGraphImage FrameGraph::RegisterExternalOutput(const ImageHandle& image, VulkanSemaphore* renderDone,
                                                   vk::ImageLayout finalLayout, uint32_t targetFamily, float uiScale) {
  const std::optional<ImageDescription> description = device_.DescribeImage(image);
  if (!description) {
    VORN_ERROR("FrameGraph external output registration failed, handle does not reference a known image.");
    return {};
  }
  const FrameGraphImage output = RegisterExternalOutput(*description, renderDone, finalLayout, targetFamily, uiScale);
  // As above: the engine handle is kept only when registration produced a record.
  if (FrameGraphImageRecord* record = images_.Find(output)) record->externalImage = image;
  return output;
}

std::optional<ImageDescription> FrameGraph::Describe(FrameGraphImage image) const {
  const FrameGraphImageRecord* record = images_.Find(image);
  if (!record) return std::nullopt;
  // The description may be empty if the engine handle no longer resolves on the device.
  if (record->kind == FrameGraphImageRecord::ExternalInput) return device_.DescribeImage(record->externalImage);
  return record->description;
}

std::optional<ImageDescription> FrameGraph::GetImageInfo(FrameGraphImage image) const {
  const FrameGraphImageRecord* record = images_.Find(image);
  if (!record) {
    VORN_ERROR("Cannot get FrameGraph ImageFormat because the FrameGraphImage is unknown.");
    return std::nullopt;
  }
  // The record exists, so an empty description here can only come from an external input whose
  // engine handle stopped resolving.
  std::optional<ImageDescription> description = Describe(image);
  if (!description) {
    VORN_ERROR("Cannot get FrameGraph external input ImageFormat because the handle does not reference an image.");
  }
  return description;
}

void FrameGraph::RequestEarlyTransitions(RenderPass& pass) {
  // Requesting the same pass twice keeps a single entry.
  if (!WantsEarlyTransitions(&pass)) earlyTransitions_.push_back(&pass);
}

bool FrameGraph::WantsEarlyTransitions(const RenderPass* pass) const {
  return std::find(earlyTransitions_.begin(), earlyTransitions_.end(), pass) != earlyTransitions_.end();
}

// A transient image has no backing until a planned pass first writes it; PlanPasses then lists it
// in that pass's createImages.
FrameGraphImage FrameGraph::InsertTransient(const ImageDescription& description) {
  FrameGraphImageRecord record;
  record.kind = FrameGraphImageRecord::Transient;
  record.currentLayout = vk::ImageLayout::eUndefined;
  record.description = description;
  return images_.Insert(std::move(record));
}

void FrameGraph::ClearPlan() {
  // Each pass plan moves to sparePlans_ so PlanPasses can reuse its lists' storage; the final
  // plan's lists are cleared in place.
  for (PassPlan& step : plan_.passes) sparePlans_.push_back(std::move(step));
  plan_.passes.clear();
  FinalPlan& final = plan_.final;
  final.clears.clear();
  final.barriers.clear();
  final.graphicsSignals.clear();
  final.acquireBarriers.clear();
  final.transferWaits.clear();
  final.transferSignals.clear();
}

bool FrameGraph::Compile() {
  // Clearing first means a failed Compile never leaves an earlier call's plan in place.
  ClearPlan();
  compiled_ = false;
  if (outputCount_ == 0) {
    VORN_ERROR("FrameGraph compilation failed, no outputs have been registered.");
    return false;
  }
  // The fence is created before culling, and fenceCreated_ is set at once, so Reset releases it
  // even if a later step fails.
  if (!device_.CreateOutputFence()) {
    VORN_ERROR("FrameGraph compilation failed, failed creating output synchronization.");
    return false;
  }
  fenceCreated_ = true;
  // Culling must come before reserving command buffers and planning, so no command buffer or
  // barrier is made for a removed pass.
  Cull();
  if (!ReserveCommandBuffers()) return false;
  if (!PlanPasses() || !PlanFinal(false)) {
    // A half-made plan must never be played back.
    ClearPlan();
    return false;
  }
  compiled_ = true;
  return true;
}

void FrameGraph::Cull() {
  // Besides answering, the lambda writes the output's uiScale into the variable passed in. That is
  // how a needed pass takes the scale of the registered output it leads to.
  auto isOutput = [this](FrameGraphImage image, float& scale) {
    const FrameGraphImageRecord* record = images_.Find(image);
    if (!record || record->kind != FrameGraphImageRecord::ExternalOutput) return false;
    scale = record->uiScale;
    return true;
  };
  // Unneeded passes are removed at once, so every later pass still listed is needed.
  size_t removed = 0;
  // Walks from the last pass to the first. When a pass is judged, every later pass still listed is
  // already known to be needed, and erasing index p does not shift the indices still to visit.
  for (size_t p = passes_.size(); p-- > 0;) {
    PassRecord& pass = passes_[p];
    // work collects the images whose contents derive from this pass. It starts with its outputs
    // and side outputs, then gains whatever later consumers write.
    std::vector<FrameGraphImage>& work = scratchWork_;
    work.clear();
    bool needed = false;
    for (const PassOutput& output : pass.outputs) {
      if (isOutput(output.image, pass.uiScale)) {
        needed = true;
        break;
      }
      work.push_back(output.image);
    }
    work.insert(work.end(), pass.sideOutputs.begin(), pass.sideOutputs.end());
    // Example: A writes T; B reads T and writes the swapchain output. Judging A, B reads T and B's
    // output is registered, so A stays and takes the swapchain's uiScale. A later pass that reads
    // nothing in work is skipped.
    for (size_t later = p + 1; !needed && later < passes_.size(); ++later) {
      const PassRecord& reader = passes_[later];
      // Writing without a clear loads what was there, so it uses the earlier pass's result too.
      const bool reads = std::any_of(reader.inputs.begin(), reader.inputs.end(),
                                     [&](const PassInput& input) { return Contains(work, input.image); }) ||
                         std::any_of(reader.outputs.begin(), reader.outputs.end(), [&](const PassOutput& output) {
                           return !output.hasClear && Contains(work, output.image);
                         });
      if (!reads) continue;
      // A consumer's own outputs join work, so a chain of passes through intermediate images still
      // reaches the registered output.
      for (const PassOutput& output : reader.outputs) {
        if (isOutput(output.image, pass.uiScale)) {
          needed = true;
          break;
        }
        if (!Contains(work, output.image)) work.push_back(output.image);
      }
      for (FrameGraphImage image : reader.sideOutputs)
        if (!Contains(work, image)) work.push_back(image);
    }
    if (!needed) {
      // Only index p is erased, so the remaining indices below p stay valid for the loop.
      passes_.erase(passes_.begin() + static_cast<std::ptrdiff_t>(p));
      ++removed;
    }
  }
  if (removed > 0) {
    VORN_WARN("FrameGraph discarded " << removed << " passes due to their output not being used.");
  }
}

// Scans forward from pass and stops at the first read of image in a different layout or the first
// write of it. Example: passes 3 and 5 read in shader-read-only with fragment and compute stages,
// and pass 6 writes, so the result is fragment|compute. A pass that both reads and writes
// contributes its read, then stops the scan.
vk::PipelineStageFlags FrameGraph::ReadStagesFrom(size_t pass, FrameGraphImage image, vk::ImageLayout layout) const {
  // One transition serves every read in the new layout until the image is written or moved again,
  // so it must make the data visible to all of their stages.
  vk::PipelineStageFlags stages;
  for (size_t p = pass; p < passes_.size(); ++p) {
    const PassRecord& record = passes_[p];
    for (const PassInput& input : record.inputs) {
      if (input.image != image) continue;
      if (input.layout != layout) return stages;
      stages |= input.stages;
    }
    for (const PassOutput& output : record.outputs) {
      if (output.image == image) return stages;
    }
  }
  return stages;
}

bool FrameGraph::PlanPasses() {
  // By slot index: whether a planned pass has written the image.
  std::vector<uint8_t>& written = scratchWritten_;
  // written is indexed by slot, so it is sized to the table's slot count and starts all zero each
  // Compile.
  written.assign(images_.SlotCount(), 0);
  for (size_t p = 0; p < passes_.size(); ++p) {
    const PassRecord& pass = passes_[p];
    PassPlan step;
    // A reused plan keeps its lists' capacity; they are emptied here because ClearPlan only moved
    // them.
    if (!sparePlans_.empty()) {
      step = std::move(sparePlans_.back());
      sparePlans_.pop_back();
      step.createImages.clear();
      step.barriers.clear();
    }
    step.pass = p;
    step.earlyTransitions = WantsEarlyTransitions(pass.pass);
    for (const PassInput& input : pass.inputs) {
      FrameGraphImageRecord* record = images_.Find(input.image);
      if (!record) {
        VORN_ERROR("FrameGraph execution failed, an input image is missing.");
        return false;
      }
      // readStages accumulates over the whole frame for the return barrier, and used tells
      // PlanFinal to return this input.
      record->readStages |= input.stages;
      record->used = true;
      // A barrier is planned only when the tracked layout differs, and currentLayout is updated
      // after it. A later read in the same layout adds no barrier, which is why ReadStagesFrom
      // gathers those readers' stages now.
      if (record->currentLayout != input.layout) {
        const std::optional<ImageDescription> description = Describe(input.image);
        // When the description does not resolve, the barrier gets format 0.
        const uint32_t format = description ? description->format : 0;
        std::optional<ImageBarrier> barrier = FrameGraphBarriers::Input(
            input.image, record->currentLayout, input.layout, ReadStagesFrom(p, input.image, input.layout), format);
        VORN_EXPECTS(barrier,
                     "FrameGraph failed ensuring input image status, unknown layout transition requested. From "
                         << vk::to_string(record->currentLayout) << " to " << vk::to_string(input.layout));
        step.barriers.push_back(*barrier);
        record->currentLayout = input.layout;
      }
      // Returning false here makes Compile clear the whole plan.
      if (record->kind == FrameGraphImageRecord::ExternalOutput) {
        VORN_ERROR("FrameGraph execution failed, an input image handle is not valid.");
        return false;
      }
    }
    for (const PassOutput& output : pass.outputs) {
      FrameGraphImageRecord* record = images_.Find(output.image);
      if (!record) {
        VORN_ERROR("FrameGraph execution failed, an output image is missing.");
        return false;
      }
      const std::optional<ImageDescription> description = Describe(output.image);
      const uint32_t format = description ? description->format : 0;
      // The first write of a transient image this frame creates it. Its layout restarts as
      // undefined, the only source Output accepts.
      if (record->kind == FrameGraphImageRecord::Transient && !written[output.image.index]) {
        step.createImages.push_back(output.image);
        record->currentLayout = vk::ImageLayout::eUndefined;
      }
      if (record->currentLayout != output.layout) {
        std::optional<ImageBarrier> barrier = FrameGraphBarriers::Output(
            output.image, record->currentLayout, output.layout, output.stages, format, !output.hasClear);
        VORN_EXPECTS(barrier,
                     "FrameGraph failed ensuring output image status, unknown layout transition requested. From "
                         << vk::to_string(record->currentLayout) << " to " << vk::to_string(output.layout));
        step.barriers.push_back(*barrier);
        record->currentLayout = output.layout;
      } else if (written[output.image.index]) {
        step.barriers.push_back(
            FrameGraphBarriers::WriteAfterWrite(output.image, output.layout, output.stages, format));
      }
      written[output.image.index] = 1;
    }
    // Side outputs get no barrier; they are only marked used, so an external input written outside
    // Vulkan is still returned at the end.
    for (FrameGraphImage image : pass.sideOutputs)
      if (FrameGraphImageRecord* record = images_.Find(image)) record->used = true;
    plan_.passes.push_back(std::move(step));
  }
  return true;
}

// Visits every image in the table once. Used external inputs go back to their initial layout. Each
// external output gets a clear if needed, a barrier to its final layout and the semaphores to
// signal. Transients are skipped. It returns true whenever it returns.
bool FrameGraph::PlanFinal(bool giveBack) {
  FinalPlan& final = plan_.final;
  const uint32_t graphics = device_.GraphicsFamily();
  for (size_t i = 0; i < images_.Size(); ++i) {
    FrameGraphImageRecord& record = images_.RecordAt(i);
    const FrameGraphImage image = images_.HandleAt(i);
    if (record.kind == FrameGraphImageRecord::ExternalInput) {
      // Its layout may be anything (a pooled image OpenGL draws into, say): only what a pass used goes back.
      if (!record.used) continue;
      const std::optional<ImageDescription> description = device_.DescribeImage(record.externalImage);
      // After a failed frame the submitted work left the input in executedLayout, not the layout
      // the plan reached.
      const vk::ImageLayout from = giveBack ? record.executedLayout : record.currentLayout;
      final.barriers.push_back(FrameGraphBarriers::ReturnInput(image, from, record.initialLayout, record.readStages,
                                                               description ? description->format : 0));
      record.currentLayout = record.initialLayout;
      continue;
    }
    if (record.kind != FrameGraphImageRecord::ExternalOutput) continue;
    // An output nobody drew into (another window, a strategy that drew nothing) is still acquired and
    // must leave the frame in its final layout with its semaphore signalled: it is cleared instead.
    // A frame given back clears every output, whatever the failed work left in it.
    if (giveBack || record.currentLayout == vk::ImageLayout::eUndefined) {
      // Clearing leaves the output in color attachment, the only source layout FinalOutput
      // accepts.
      final.clears.push_back(image);
      record.currentLayout = vk::ImageLayout::eColorAttachmentOptimal;
    }
    std::optional<ImageBarrier> barrier = FrameGraphBarriers::FinalOutput(
        image, record.currentLayout, record.finalLayout, graphics, record.targetFamily, record.description.format);
    if (!barrier) {
      UnknownTransition("FrameGraph failed recording output barrier, unknown layout transition requested. From ",
                        record.currentLayout, record.finalLayout);
    }
    final.barriers.push_back(*barrier);
    // With no handoff, the graphics submission signals renderDone directly.
    if (!record.releaseAcquire) {
      record.currentLayout = record.finalLayout;
      final.graphicsSignals.push_back(record.renderDone);
      continue;
    }
    // For the transfer family, the graphics half signals releaseAcquire. The transfer half waits
    // on it, runs the acquire barrier and signals renderDone, so renderDone still means the image
    // is in its final layout.
    final.graphicsSignals.push_back(record.releaseAcquire.get());
    std::optional<ImageBarrier> acquire = FrameGraphBarriers::Acquire(image, record.finalLayout, graphics,
                                                                      record.targetFamily, record.description.format);
    if (!acquire) {
      UnknownTransition("FrameGraph failed recording acquire barrier, unknown layout transition requested. From ",
                        record.currentLayout, record.finalLayout);
    }
    final.acquireBarriers.push_back(*acquire);
    final.transferWaits.push_back(record.releaseAcquire.get());
    final.transferSignals.push_back(record.renderDone);
    record.currentLayout = record.finalLayout;
  }
  return true;
}

void FrameGraph::Reset() {
  // The device is told whether the fence was ever submitted when it lets the fence go.
  if (fenceCreated_) device_.ReleaseOutputFence(fenceSubmitted_);
  fenceCreated_ = false;
  fenceSubmitted_ = false;
  finalGraphicsSubmitted_ = false;
  frameEndSignalled_ = false;
  retiredSemaphores_.clear();
  compiled_ = false;
  // Resetting the table makes every FrameGraphImage issued before stop resolving.
  images_.Reset();
  outputCount_ = 0;
  // Each record is emptied and moved to spareRecords_, which AddPass draws from; passes_ is then
  // cleared of the moved-from shells.
  for (PassRecord& record : passes_) {
    // Every handle is let go here; only the lists' storage is kept.
    record.inputs.clear();
    record.outputs.clear();
    record.waitSemaphores.clear();
    record.signalSemaphores.clear();
    record.sideOutputs.clear();
    record.frameEndSignals.clear();
    record.submitted = false;
    record.uiScale = 1.0f;
    record.earlyCommands = nullptr;
    record.graphicsCommands = nullptr;
    record.keeper.Clear();
    spareRecords_.push_back(std::move(record));
  }
  passes_.clear();
  earlyTransitions_.clear();
  // ClearPlan moves the pass plans to sparePlans_, so the next Compile reuses their storage.
  ClearPlan();
}

}  // namespace vorn
