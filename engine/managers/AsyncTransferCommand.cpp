// Recording, submission and completion of one upload.
#include "engine/managers/AsyncTransferCommand.h"

#include <algorithm>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "threading/RecursiveLock.h"
#include "platform/Log.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

namespace {
using Stage = vk::PipelineStageFlagBits;
using Access = vk::AccessFlagBits;

// The graphics side waits with every stage: a wait at the top of the pipe alone would hold nothing
// back, and the semaphore's memory dependency would then not reach the commands that read the data.
constexpr vk::PipelineStageFlags kAcquireStages = Stage::eAllCommands;

// Barrier ranges name every aspect of the format; a copy covers one aspect, so a combined
// depth-stencil format is copied into its depth.
vk::ImageAspectFlags CopyAspect(uint32_t format) {
  // A combined depth-stencil format yields the depth aspect alone. Colour or depth-only formats
  // keep their aspect unchanged.
  const vk::ImageAspectFlags aspect = ImageFormat::Aspect(format);
  return aspect & vk::ImageAspectFlagBits::eDepth ? vk::ImageAspectFlags(vk::ImageAspectFlagBits::eDepth) : aspect;
}

// Covers every mip level and array layer with all aspects, so one barrier transitions or transfers
// the whole image.
vk::ImageSubresourceRange FullRange(uint32_t format) {
  return vk::ImageSubresourceRange(ImageFormat::Aspect(format), 0, VK_REMAINING_MIP_LEVELS, 0,
                                   VK_REMAINING_ARRAY_LAYERS);
}
}  // namespace

// Returning null destroys the partly built command. Its destructor runs Complete, which waits for
// nothing because neither submitted flag is set, and just frees what was made.
std::unique_ptr<AsyncTransferCommand> AsyncTransferCommand::Create(const TransferQueues& queues) {
  std::unique_ptr<AsyncTransferCommand> command(new AsyncTransferCommand(queues));
  command->transferCommands_ = VulkanCommandBuffer::Allocate(*queues.transferPool);
  // On one queue, submission order already puts the acquire after the copy: no semaphore is needed.
  const bool oneQueue = queues.transferQueue == queues.graphicsQueue;
  // Submit compares the queues themselves, not their families. Two distinct queues of the same
  // family therefore still get a semaphore.
  if (!oneQueue) command->semaphore_ = VulkanSemaphore::Create(*queues.device);
  command->graphicsCommands_ = VulkanCommandBuffer::Allocate(*queues.graphicsPool);
  command->fence_ = VulkanFence::Create(*queues.device);
  if (!command->transferCommands_ || (!oneQueue && !command->semaphore_) || !command->graphicsCommands_ ||
      !command->fence_) {
    VORN_ERROR("Failed creating AsyncTransferCommand, creating one of the required support objects failed.");
    return nullptr;
  }
  // Both buffers are begun here, so every Record call can append to them at once, and Submit only
  // has to end them.
  if (!command->transferCommands_->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) {
    VORN_ERROR("Cannot create AsyncTransferCommand as we cannot record to the transfer command buffer.");
    return nullptr;
  }
  if (!command->graphicsCommands_->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) {
    VORN_ERROR("Cannot create AsyncTransferCommand as we cannot record to the graphics command buffer.");
    return nullptr;
  }
  return command;
}

AsyncTransferCommand::AsyncTransferCommand(const TransferQueues& queues) : queues_(queues) {}

AsyncTransferCommand::~AsyncTransferCommand() { Complete(); }

// Equal family indices mean ownership never changes hands, even when the two queues differ. The
// barrier methods then record a single barrier and leave the graphics buffer without one.
bool AsyncTransferCommand::SameFamily() const {
  return queues_.transferQueue->FamilyIndex() == queues_.graphicsQueue->FamilyIndex();
}

bool AsyncTransferCommand::WasPrepared(const ImageHandle& image) const {
  return std::find(preparedImages_.begin(), preparedImages_.end(), image) != preparedImages_.end();
}

bool AsyncTransferCommand::RecordVertexCopy(const StagingHandle& staging, uint64_t sourceOffset,
                                            const VertexHandle& destination, uint64_t size) {
  VulkanStagingBuffer* source = queues_.bufferManager->GetStaging(staging);
  VulkanHardwareBuffer* target = queues_.bufferManager->GetVertex(destination);
  if (!source || !target) {
    VORN_ERROR(
        "VertexBuffer copy failed, one of the source or destination buffers was not found in the "
        "BufferManager.");
    return false;
  }
  // The handles are kept even if the flush below fails, and stay in the lists until Complete
  // clears them. RecordVertexBarriers later checks writtenBuffers_ for the destination.
  stagingRead_.push_back(staging);
  writtenBuffers_.push_back(destination);
  // The staging range is flushed before the copy is recorded. A failed flush returns false with
  // nothing recorded into the command buffer.
  if (!source->Flush(sourceOffset, size)) return false;
  // Copies into offset 0 of the destination. byteCount_ adds up the requested sizes across all
  // copies in this command.
  const vk::BufferCopy region(sourceOffset, 0, size);
  transferCommands_->Handle().copyBuffer(source->Handle(), target->Handle(), 1, &region);
  byteCount_ += size;
  return true;
}

bool AsyncTransferCommand::RecordVertexBarriers(const VertexHandle& destination, uint64_t size) {
  VulkanHardwareBuffer* target = queues_.bufferManager->GetVertex(destination);
  if (!target) {
    VORN_ERROR("Recording vertex buffer barriers failed, the buffer was not found in the BufferManager.");
    return false;
  }
  VORN_EXPECTS(std::find(writtenBuffers_.begin(), writtenBuffers_.end(), destination) != writtenBuffers_.end(),
               "Recording vertex buffer barriers failed, no data was previously copied into the buffer.");
  // The release and the acquire must name the same source and destination families to pair up.
  // With one family, from equals to, and no transfer takes place.
  const uint32_t from = queues_.transferQueue->FamilyIndex(), to = queues_.graphicsQueue->FamilyIndex();
  if (SameFamily()) {
    // No ownership changes hands: one plain barrier makes the copy visible to everything after it on
    // this queue, and the graphics side has nothing to acquire.
    const vk::BufferMemoryBarrier barrier(Access::eTransferWrite, Access::eMemoryRead, from, to, target->Handle(), 0,
                                          size);
    transferCommands_->Handle().pipelineBarrier(Stage::eTransfer, Stage::eAllCommands, {}, 0, nullptr, 1, &barrier, 0,
                                                nullptr);
    return true;
  }
  // The release carries no destination access and ends at bottom of pipe. Visibility to readers
  // comes from the matching acquire that the graphics queue runs after the semaphore wait.
  const vk::BufferMemoryBarrier release(Access::eTransferWrite, {}, from, to, target->Handle(), 0, size);
  transferCommands_->Handle().pipelineBarrier(Stage::eTransfer, Stage::eBottomOfPipe, {}, 0, nullptr, 1, &release, 0,
                                              nullptr);
  // The acquire has no source access, since the writes were made available by the release on the
  // other queue.
  const vk::BufferMemoryBarrier acquire({}, Access::eMemoryRead, from, to, target->Handle(), 0, size);
  graphicsCommands_->Handle().pipelineBarrier(kAcquireStages, Stage::eAllCommands, {}, 0, nullptr, 1, &acquire, 0,
                                              nullptr);
  return true;
}

bool AsyncTransferCommand::PrepareImage(const ImageHandle& image) {
  VulkanImage* target = queues_.imageManager->GetImage(image);
  if (!target) {
    VORN_ERROR("Image layout transition failed, no image was found in the ImageManager.");
    return false;
  }
  // WasPrepared checks this list, so RecordImageCopy and RecordImageBarriers only accept images
  // prepared in this same command.
  preparedImages_.push_back(image);
  // Transitioning from the undefined layout discards the earlier contents. Nothing before it needs
  // waiting for, hence the top-of-pipe source stage and no source access.
  const vk::ImageMemoryBarrier barrier(
      {}, Access::eTransferWrite, vk::ImageLayout::eUndefined, vk::ImageLayout::eTransferDstOptimal,
      VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, target->Handle(), FullRange(target->Description().format));
  transferCommands_->Handle().pipelineBarrier(Stage::eTopOfPipe, Stage::eTransfer, {}, 0, nullptr, 0, nullptr, 1,
                                              &barrier);
  return true;
}

bool AsyncTransferCommand::RecordImageCopy(const StagingHandle& staging, uint64_t sourceOffset, uint64_t size,
                                           const ImageHandle& image) {
  VulkanStagingBuffer* source = queues_.bufferManager->GetStaging(staging);
  if (!source) {
    VORN_ERROR("Buffer to image copy failed, the source buffer was not found in the BufferManager.");
    return false;
  }
  VulkanImage* target = queues_.imageManager->GetImage(image);
  if (!target) {
    VORN_ERROR("Buffer to image copy failed, the image was not found in the ImageManager.");
    return false;
  }
  VORN_EXPECTS(WasPrepared(image), "Buffer to image copy failed, the image was not prepared to accept transfers.");
  stagingRead_.push_back(staging);
  if (!source->Flush(sourceOffset, size)) return false;
  const ImageDescription& description = target->Description();
  // Images are made with a depth of 1 whatever the description says, so the copy is one slice deep.
  const vk::BufferImageCopy region(
      sourceOffset, 0, 0, vk::ImageSubresourceLayers(CopyAspect(description.format), 0, 0, description.Layers()),
      vk::Offset3D(0, 0, 0), vk::Extent3D(description.width, description.Height(), 1));
  transferCommands_->Handle().copyBufferToImage(source->Handle(), target->Handle(),
                                                vk::ImageLayout::eTransferDstOptimal, 1, &region);
  byteCount_ += size;
  return true;
}

bool AsyncTransferCommand::RecordImageBarriers(const ImageHandle& image) {
  VulkanImage* target = queues_.imageManager->GetImage(image);
  if (!target) {
    VORN_ERROR("Recording image barriers failed, the image was not found in the ImageManager.");
    return false;
  }
  VORN_EXPECTS(WasPrepared(image), "Recording image barriers failed, no data was previously copied into the image.");
  const uint32_t from = queues_.transferQueue->FamilyIndex(), to = queues_.graphicsQueue->FamilyIndex();
  // The same full range is used as in PrepareImage, so every layer the copy wrote is transitioned.
  const vk::ImageSubresourceRange range = FullRange(target->Description().format);
  const vk::ImageLayout written = vk::ImageLayout::eTransferDstOptimal;
  const vk::ImageLayout readable = vk::ImageLayout::eShaderReadOnlyOptimal;
  if (SameFamily()) {
    // One transition only: a second one on the graphics side would start from a layout the image has
    // already left.
    const vk::ImageMemoryBarrier barrier(Access::eTransferWrite, Access::eMemoryRead, written, readable, from, to,
                                         target->Handle(), range);
    transferCommands_->Handle().pipelineBarrier(Stage::eTransfer, Stage::eAllCommands, {}, 0, nullptr, 0, nullptr, 1,
                                                &barrier);
    return true;
  }
  // Both halves name the same old and new layouts, as a release and acquire pair requires; the
  // layout change is done once for the pair.
  const vk::ImageMemoryBarrier release(Access::eTransferWrite, {}, written, readable, from, to, target->Handle(),
                                       range);
  transferCommands_->Handle().pipelineBarrier(Stage::eTransfer, Stage::eBottomOfPipe, {}, 0, nullptr, 0, nullptr, 1,
                                              &release);
  const vk::ImageMemoryBarrier acquire({}, Access::eMemoryRead, written, readable, from, to, target->Handle(), range);
  graphicsCommands_->Handle().pipelineBarrier(kAcquireStages, Stage::eAllCommands, {}, 0, nullptr, 0, nullptr, 1,
                                              &acquire);
  return true;
}

bool AsyncTransferCommand::Submit() {
  VORN_EXPECTS(!submitted_ && !transferSubmitted_, "An AsyncTransferCommand was submitted twice.");
  // Both buffers are ended before anything is submitted. A failure here leaves both flags false,
  // and Complete then frees without waiting.
  if (!transferCommands_->End()) {
    VORN_ERROR("Transfer record could not be closed, cannot submit AsyncTransferCommand.");
    return false;
  }
  if (!graphicsCommands_->End()) {
    VORN_ERROR("Destination record could not be closed, cannot submit AsyncTransferCommand.");
    return false;
  }
  // The queue objects are compared, not their families. Create made no semaphore in exactly this
  // case.
  if (queues_.transferQueue == queues_.graphicsQueue) {
    // One batch with the fence. A semaphore wait here would add nothing, and some drivers hold the
    // submitting thread until the signalling batch has run, which would stall the uploader behind the
    // queue's earlier work.
    const vk::CommandBuffer both[] = {transferCommands_->Handle(), graphicsCommands_->Handle()};
    vk::SubmitInfo batch;
    batch.commandBufferCount = 2;
    batch.pCommandBuffers = both;
    if (!queues_.transferQueue->Submit(batch, fence_.get())) {
      VORN_ERROR("Transfer command submit failed.");
      return false;
    }
    transferSubmitted_ = submitted_ = true;
    return true;
  }
  // The copy goes first and signals the semaphore. The graphics half waits on it at kAcquireStages
  // and carries the fence, so the fence means that both halves are done.
  SubmitDescription transfer;
  transfer.commandBuffer = transferCommands_.get();
  transfer.signalSemaphore = semaphore_.get();
  if (!queues_.transferQueue->Submit(transfer)) {
    VORN_ERROR("Transfer command submit failed.");
    return false;
  }
  // Set before the second submit, so that if the graphics submit fails, Complete still knows the
  // copy is in flight and waits on the transfer queue.
  transferSubmitted_ = true;
  SubmitDescription graphics;
  graphics.commandBuffer = graphicsCommands_.get();
  graphics.waitSemaphore = semaphore_.get();
  graphics.waitStages = kAcquireStages;
  graphics.fence = fence_.get();
  if (!queues_.graphicsQueue->Submit(graphics)) {
    VORN_ERROR("Destination command submit failed.");
    return false;
  }
  submitted_ = true;
  return true;
}

// A command is never finished while its fenced half is unsubmitted, even if the copy already went
// out. A fence query error is logged and reported as not finished.
bool AsyncTransferCommand::IsFinished() const {
  if (completed_) return true;
  if (!submitted_) return false;
  const vk::Result result = queues_.device->Handle().getFenceStatus(fence_->Handle());
  if (result == vk::Result::eSuccess) return true;
  if (result != vk::Result::eNotReady) VORN_ERROR("Failed retreiving fence status, error: " << vk::to_string(result));
  return false;
}

// Returns false on any call after the first. Because the destructor calls it, destroying a pending
// command blocks until the GPU is done.
bool AsyncTransferCommand::Complete() {
  if (completed_) return false;
  if (submitted_) {
    fence_->Wait();
  } else if (transferSubmitted_) {
    // The copy went out but its fenced half did not: nothing else tells when the copy is done, and its
    // command buffer and semaphore must not be freed while the queue still uses them.
    ScopedLock lock(queues_.transferQueue->Lock());
    const vk::Result result = queues_.transferQueue->Handle().waitIdle();
    if (result != vk::Result::eSuccess)
      VORN_ERROR("Failed waiting for the transfer queue, error: " << vk::to_string(result));
  }
  // Runs only after the waits above, so the command buffers, the semaphore and the fence are no
  // longer in use by a queue when they go back. The kept handles are then dropped.
  transferCommands_.reset();
  graphicsCommands_.reset();
  semaphore_.reset();
  fence_.reset();
  stagingRead_.clear();
  preparedImages_.clear();
  writtenBuffers_.clear();
  completed_ = true;
  return true;
}

}  // namespace vorn
