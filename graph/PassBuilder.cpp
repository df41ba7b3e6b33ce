// Declarations of one pass, written into its record.
#include "graph/PassBuilder.h"

#include <string>

#include "graph/FrameGraph.h"
#include "platform/Log.h"

namespace vorn {

namespace {

// All outputs of a pass share one size: the framebuffer has one extent.
void CheckSize(const PassRecord& record, const FrameGraph& graph, const ImageDescription& description) {
  // Only the first output is compared. Every output added earlier passed this same check against
  // it, so all outputs share its size. With no outputs yet, or with a first output the graph
  // cannot describe, any size is accepted.
  if (record.outputs.empty()) return;
  const std::optional<ImageDescription> first = graph.Describe(record.outputs.front().image);
  if (!first) return;
  // For example, a first output of 1920x1080 and a new one of 960x540 stop the program here.
  VORN_EXPECTS(first->width == description.width && first->Height() == description.Height(),
               "FrameGraph pass outputs must share one size: " << first->width << "x" << first->Height() << " and "
                                                               << description.width << "x" << description.Height()
                                                               << ".");
}

}  // namespace

void PassBuilder::AddInput(FrameGraphImage image, vk::PipelineStageFlags stages, vk::ImageLayout layout) {
  // Appended as given, so declaring one image twice gives the pass two inputs.
  graph_.Record(pass_).inputs.push_back(PassInput{image, stages, layout});
}

FrameGraphImage PassBuilder::CreateOutput(const ImageDescription& description, const vk::ClearValue& clear,
                                          vk::PipelineStageFlags stages, vk::ImageLayout layout) {
  // The kind is tested first, so a rejected description inserts no image into the graph and leaves
  // the pass's outputs unchanged.
  if (description.kind != ImageDescription::Image2D) {
    VORN_ERROR("FrameGraph image creation failed, only 2D images are supported.");
    return {};
  }
  CheckSize(graph_.Record(pass_), graph_, description);
  const FrameGraphImage image = graph_.InsertTransient(description);
  // Marked as having a clear, so the render pass built for this pass clears the image to `clear`
  // instead of loading it.
  graph_.Record(pass_).outputs.push_back(PassOutput{image, clear, true, stages, layout});
  return image;
}

void PassBuilder::AddOutput(FrameGraphImage image, std::optional<vk::ClearValue> clear, vk::PipelineStageFlags stages) {
  const std::optional<ImageDescription> description = graph_.Describe(image);
  VORN_EXPECTS(description, "FrameGraph output declaration failed, the image is unknown.");
  PassRecord& record = graph_.Record(pass_);
  // Two attachments over one image would write it twice in one render pass.
  for (const PassOutput& output : record.outputs) {
    VORN_EXPECTS(output.image != image, "FrameGraph output declaration failed, the pass already writes this image.");
  }
  CheckSize(record, graph_, *description);
  // With no clear value the output records a zero value and hasClear false, which makes the render
  // pass load the image's contents instead of clearing them.
  record.outputs.push_back(PassOutput{image, clear.value_or(vk::ClearValue{}), clear.has_value(), stages,
                                      vk::ImageLayout::eColorAttachmentOptimal});
}

void PassBuilder::AddSideOutput(FrameGraphImage image) {
  const FrameGraphImageRecord* record = graph_.FindImage(image);
  // A missing record and a record of any other kind fail alike.
  VORN_EXPECTS(record != nullptr && record->kind == FrameGraphImageRecord::ExternalInput,
               "FrameGraph side output declaration failed, the image is not an external input.");
  graph_.Record(pass_).sideOutputs.push_back(image);
}

void PassBuilder::AddWaitSemaphore(const SemaphoreHandle& semaphore) {
  // Semaphore lists accept duplicates and unchecked handles.
  graph_.Record(pass_).waitSemaphores.push_back(semaphore);
}

void PassBuilder::AddSignalSemaphore(const SemaphoreHandle& semaphore) {
  graph_.Record(pass_).signalSemaphores.push_back(semaphore);
}

void PassBuilder::AddFrameEndSignal(const SemaphoreHandle& semaphore) {
  graph_.Record(pass_).frameEndSignals.push_back(semaphore);
}

}  // namespace vorn
