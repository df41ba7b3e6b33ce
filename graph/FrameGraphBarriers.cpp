// Barrier tables of the frame graph.
#include "graph/FrameGraphBarriers.h"

#include "vulkan/ImageFormat.h"

namespace vorn::FrameGraphBarriers {

using Layout = vk::ImageLayout;
using Stage = vk::PipelineStageFlagBits;
using Access = vk::AccessFlagBits;

namespace {

// Fills every field but the queue families, which stay at their defaults unless a caller handing
// an image between queues sets them; the aspect follows from the format.
ImageBarrier Make(FrameGraphImage image, Layout from, Layout to, vk::PipelineStageFlags srcStage,
                  vk::AccessFlags srcAccess, vk::PipelineStageFlags dstStage, vk::AccessFlags dstAccess,
                  uint32_t format) {
  ImageBarrier barrier;
  barrier.image = image;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcStage = srcStage;
  barrier.srcAccess = srcAccess;
  barrier.dstStage = dstStage;
  barrier.dstAccess = dstAccess;
  barrier.aspect = ImageFormat::Aspect(format);
  return barrier;
}

// The source scope when leaving shader-read-only for transfer, since Input is not given the
// earlier readers' stages.
const vk::PipelineStageFlags kShaderStages = Stage::eVertexShader | Stage::eFragmentShader | Stage::eComputeShader;

}  // namespace

std::optional<ImageBarrier> Input(FrameGraphImage image, Layout current, Layout requested,
                                  vk::PipelineStageFlags readStages, uint32_t format) {
  // A shader read must wait for the attachment writes and see them; waiting only at the top of the
  // pipe would order nothing after the barrier.
  if (current == Layout::eColorAttachmentOptimal && requested == Layout::eShaderReadOnlyOptimal) {
    return Make(image, current, requested, Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite, readStages,
                Access::eShaderRead, format);
  }
  // Attachment writes must be done and visible before a transfer reads the image.
  if (current == Layout::eColorAttachmentOptimal && requested == Layout::eTransferSrcOptimal) {
    return Make(image, current, requested, Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite,
                Stage::eTransfer, Access::eTransferRead, format);
  }
  if (current == Layout::eShaderReadOnlyOptimal && requested == Layout::eTransferSrcOptimal) {
    return Make(image, current, requested, kShaderStages, Access::eShaderRead, Stage::eTransfer, Access::eTransferRead,
                format);
  }
  // readStages makes every reader of the new layout wait for the transfer read to finish.
  if (current == Layout::eTransferSrcOptimal && requested == Layout::eShaderReadOnlyOptimal) {
    return Make(image, current, requested, Stage::eTransfer, Access::eTransferRead, readStages, Access::eShaderRead,
                format);
  }
  // Any other pair, including one whose current and requested layouts match, yields nothing, and
  // PlanPasses fails its expectation.
  return std::nullopt;
}

std::optional<ImageBarrier> Output(FrameGraphImage image, Layout current, Layout requested,
                                   vk::PipelineStageFlags writeStages, uint32_t format, bool loads) {
  // Only first writes come here: the source must be undefined, so the source scope is top of pipe
  // with no access.
  if (current != Layout::eUndefined) return std::nullopt;
  const bool depth = ImageFormat::IsDepth(format);
  // The format decides color or depth; a depth format requested as a color attachment, or the
  // reverse, yields nothing.
  if (!depth && requested == Layout::eColorAttachmentOptimal) {
    // loads comes from the absence of a clear; the load op reads the attachment, so read access
    // joins the write.
    const vk::AccessFlags access =
        loads ? Access::eColorAttachmentRead | Access::eColorAttachmentWrite : Access::eColorAttachmentWrite;
    return Make(image, current, requested, Stage::eTopOfPipe, {}, writeStages, access, format);
  }
  if (depth && requested == Layout::eDepthStencilAttachmentOptimal) {
    const vk::AccessFlags access = loads ? Access::eDepthStencilAttachmentRead | Access::eDepthStencilAttachmentWrite
                                         : Access::eDepthStencilAttachmentWrite;
    return Make(image, current, requested, Stage::eTopOfPipe, {}, writeStages, access, format);
  }
  return std::nullopt;
}

ImageBarrier WriteAfterWrite(FrameGraphImage image, Layout layout, vk::PipelineStageFlags writeStages,
                             uint32_t format) {
  // Depth writes happen in the fragment test stages, so those stages are both the source and part
  // of the destination.
  if (ImageFormat::IsDepth(format)) {
    const vk::PipelineStageFlags tests = Stage::eEarlyFragmentTests | Stage::eLateFragmentTests;
    return Make(image, layout, layout, tests, Access::eDepthStencilAttachmentWrite, writeStages | tests,
                Access::eDepthStencilAttachmentRead | Access::eDepthStencilAttachmentWrite, format);
  }
  return Make(image, layout, layout, Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite,
              writeStages | Stage::eColorAttachmentOutput, Access::eColorAttachmentRead | Access::eColorAttachmentWrite,
              format);
}

ImageBarrier ReturnInput(FrameGraphImage image, Layout current, Layout initial, vk::PipelineStageFlags readStages,
                         uint32_t format) {
  // The reads need no availability, only to be done before a transition or a later writer: the source
  // scope names their stages. Later users read it in later submissions without a barrier of their
  // own, so they must wait here.
  const vk::PipelineStageFlags after = readStages ? readStages : vk::PipelineStageFlags(Stage::eAllCommands);
  // The destination is all commands with shader read, because later users of the image put no
  // barrier of their own.
  return Make(image, current, initial, after, {}, Stage::eAllCommands, Access::eShaderRead, format);
}

// Used before clearing an output no pass drew into; it waits on all earlier writes, then the clear
// writes it as a color attachment.
ImageBarrier BeforeClear(FrameGraphImage image, uint32_t format) {
  return Make(image, Layout::eUndefined, Layout::eColorAttachmentOptimal, Stage::eAllCommands, Access::eMemoryWrite,
              Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite, format);
}

std::optional<ImageBarrier> FinalOutput(FrameGraphImage image, Layout current, Layout finalLayout,
                                        uint32_t graphicsFamily, uint32_t targetFamily, uint32_t format) {
  // Only a color-attachment source is handled; PlanFinal clears an undrawn output first to reach
  // it.
  if (current != Layout::eColorAttachmentOptimal) return std::nullopt;
  // For another family this is the release half of an ownership transfer. Its destination scope is
  // empty at bottom of pipe, and Acquire on the target queue repeats the same layout change.
  if (targetFamily != graphicsFamily) {
    if (finalLayout != Layout::ePresentSrcKHR && finalLayout != Layout::eTransferSrcOptimal) return std::nullopt;
    ImageBarrier release = Make(image, current, finalLayout, Stage::eColorAttachmentOutput,
                                Access::eColorAttachmentWrite, Stage::eBottomOfPipe, {}, format);
    release.srcFamily = graphicsFamily;
    release.dstFamily = targetFamily;
    return release;
  }
  // Present gets an empty destination at top of pipe; ordering with presentation comes from the
  // semaphore PlanFinal signals.
  if (finalLayout == Layout::ePresentSrcKHR) {
    return Make(image, current, finalLayout, Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite,
                Stage::eTopOfPipe, {}, format);
  }
  if (finalLayout == Layout::eTransferSrcOptimal) {
    return Make(image, current, finalLayout, Stage::eColorAttachmentOutput, Access::eColorAttachmentWrite,
                Stage::eTransfer, Access::eTransferRead, format);
  }
  return std::nullopt;
}

std::optional<ImageBarrier> Acquire(FrameGraphImage image, Layout finalLayout, uint32_t graphicsFamily,
                                    uint32_t targetFamily, uint32_t format) {
  std::optional<ImageBarrier> acquire;
  // The acquire half repeats the release's old and new layouts with an empty source scope, since
  // the semaphore already orders it after the release.
  if (finalLayout == Layout::ePresentSrcKHR) {
    acquire =
        Make(image, Layout::eColorAttachmentOptimal, finalLayout, Stage::eTopOfPipe, {}, Stage::eTopOfPipe, {}, format);
  } else if (finalLayout == Layout::eTransferSrcOptimal) {
    acquire = Make(image, Layout::eColorAttachmentOptimal, finalLayout, Stage::eTopOfPipe, {}, Stage::eTransfer,
                   Access::eTransferRead, format);
  }
  // Any other final layout yields nothing; registration allows only these two.
  if (acquire) {
    acquire->srcFamily = graphicsFamily;
    acquire->dstFamily = targetFamily;
  }
  return acquire;
}

}  // namespace vorn::FrameGraphBarriers
