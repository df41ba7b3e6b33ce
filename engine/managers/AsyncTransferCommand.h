// One upload in flight: the copy and the ownership release on the transfer queue, the acquire on the
// graphics queue, and the fence that says the destination is ready.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "vulkan/handles/TransferHandle.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class BufferManager;
class ImageManager;
class VulkanCommandBuffer;
class VulkanCommandPool;
class VulkanDevice;
class VulkanFence;
class VulkanQueue;
class VulkanSemaphore;

// Everything a command is made from. Both pools must be locked (transfer pool first) around every call
// that creates, records, completes or destroys a command, because command buffers go back to them.
struct TransferQueues {
  const VulkanDevice* device = nullptr;
  ImageManager* imageManager = nullptr;
  BufferManager* bufferManager = nullptr;
  VulkanQueue* transferQueue = nullptr;
  VulkanCommandPool* transferPool = nullptr;
  VulkanQueue* graphicsQueue = nullptr;
  VulkanCommandPool* graphicsPool = nullptr;
};

class AsyncTransferCommand {
 public:
  // Both command buffers begun for one-time submission. Null after one error line.
  static std::unique_ptr<AsyncTransferCommand> Create(const TransferQueues& queues);
  // Completes the command first (waiting for whatever was submitted).
  ~AsyncTransferCommand();
  AsyncTransferCommand(const AsyncTransferCommand&) = delete;
  AsyncTransferCommand& operator=(const AsyncTransferCommand&) = delete;

  bool RecordVertexCopy(const StagingHandle& staging, uint64_t sourceOffset, const VertexHandle& destination,
                        uint64_t size);
  // False when the buffer is gone; a buffer nothing was copied into is a programming error.
  bool RecordVertexBarriers(const VertexHandle& destination, uint64_t size);
  // False when the image is gone.
  bool PrepareImage(const ImageHandle& image);
  // Copies `size` tightly packed bytes from the staging offset into mip level 0 of every layer.
  bool RecordImageCopy(const StagingHandle& staging, uint64_t sourceOffset, uint64_t size, const ImageHandle& image);
  // False when the image is gone; an image not prepared in this command is a programming error.
  bool RecordImageBarriers(const ImageHandle& image);
  // Submitting twice is a programming error.
  bool Submit();

  // Reads the fence without waiting; a command completed earlier counts as finished.
  bool IsFinished() const;
  // Waits for the GPU if the command is still pending, then frees its command buffers, semaphore and
  // fence and lets go of the resources it kept. True when this call completed it.
  bool Complete();
  bool IsCompleted() const { return completed_; }
  bool IsSubmitted() const { return submitted_; }
  uint64_t ByteCount() const { return byteCount_; }

  // The manager's budget list: where this command stands in it, while it is listed.
  std::list<AsyncTransferCommand*>::iterator budgetEntry;
  bool inBudget = false;

 private:
  explicit AsyncTransferCommand(const TransferQueues& queues);
  bool SameFamily() const;
  bool WasPrepared(const ImageHandle& image) const;

  TransferQueues queues_;
  std::unique_ptr<VulkanCommandBuffer> transferCommands_;
  std::unique_ptr<VulkanSemaphore> semaphore_;
  std::unique_ptr<VulkanCommandBuffer> graphicsCommands_;
  std::unique_ptr<VulkanFence> fence_;
  std::vector<StagingHandle> stagingRead_;
  std::vector<ImageHandle> preparedImages_;
  std::vector<VertexHandle> writtenBuffers_;
  bool transferSubmitted_ = false;
  bool submitted_ = false;
  bool completed_ = false;
  uint64_t byteCount_ = 0;
};

}  // namespace vorn
