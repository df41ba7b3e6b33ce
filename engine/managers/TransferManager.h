// Uploads from staging buffers into device-local vertex buffers and images without stalling the render
// thread: the caller gets a transfer handle at once and exchanges it for the resource when it needs it.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "engine/managers/AsyncTransferCommand.h"
#include "engine/managers/EngineHandles.h"
#include "engine/managers/StagingRegion.h"
#include "vulkan/handles/GarbageBin.h"
#include "vulkan/handles/HandleTable.h"
#include "vulkan/handles/TransferHandle.h"
#include "threading/RecursiveLock.h"
#include "vulkan/ImageDescription.h"

namespace vorn {

class BufferManager;
class GarbageBins;
class ImageManager;
class VulkanCommandPool;
class VulkanDevice;

class TransferManager : public GarbageBin {
 public:
  // Bytes that may be in flight before a start waits for the oldest uploads.
  static constexpr uint64_t kBudgetLimit = 268435456;

  // Registers the manager in `bins`. Null after an error line when the device lacks a transfer or a
  // graphics queue or a command pool cannot be made. Tests pass a smaller budget.
  static std::unique_ptr<TransferManager> Create(const VulkanDevice& device, ImageManager& imageManager,
                                                 BufferManager& bufferManager, GarbageBins& bins,
                                                 uint64_t budgetLimit = kBudgetLimit);
  // Completes every command (waiting for the GPU), then destroys the pools.
  ~TransferManager() override;

  // Copies the region into a new vertex buffer of the region's size. Invalid on failure.
  TransferHandle<VertexHandle> StartVertexTransfer(const StagingRegion& region);
  // Copies tightly packed texels from the region into mip level 0 of every layer of a new image, which
  // is then ready for sampling. Invalid on failure, and no image is kept.
  TransferHandle<ImageHandle> StartImageTransfer(const StagingRegion& region, const ImageDescription& description);
  // Copies `size` bytes of `data` into a staging buffer of its own first.
  TransferHandle<ImageHandle> StartImageTransfer(const void* data, uint64_t size, const ImageDescription& description);
  // A mapped staging region of `size` bytes for the caller to fill and hand to StartImageTransfer, so large
  // pixels can be freed before the image is made. An invalid staging handle after an error line.
  StagingRegion AcquireStaging(uint64_t size);
  // The device's largest 2D image side.
  uint32_t MaxImageSide2D() const;

  // Waits for the upload if it still runs and gives the destination. Invalid when the transfer is not
  // in flight (finished already, or a failed start).
  VertexHandle FinishVertexTransfer(const TransferHandle<VertexHandle>& transfer);
  ImageHandle FinishImageTransfer(const TransferHandle<ImageHandle>& transfer);

  std::string Statistics() const;
  // Bytes of the submitted commands not yet completed.
  uint64_t InFlightBytes() const;

  // Both complete the finished uploads and drop those nobody holds a handle to any more.
  void Collect() override;
  void Reclaim() override;

 private:
  enum Kind : size_t { kVertex, kIndex, kUniform, kStorage, kImage, kKindCount };
  using Table = HandleTable<AsyncTransferCommand>;

  TransferManager(const VulkanDevice& device, ImageManager& imageManager, BufferManager& bufferManager,
                  uint64_t budgetLimit);
  // Null after its own error line; the caller holds both pool locks.
  std::unique_ptr<AsyncTransferCommand> NewCommand();
  // Lists the submitted command in the budget, completes the oldest while over it, and files it.
  Handle Track(Kind kind, std::unique_ptr<AsyncTransferCommand> command);
  // Completes and, when this call did it, takes the command out of the budget.
  void Complete(AsyncTransferCommand& command);
  // The image kind's checks before anything is made; false after an error line.
  bool CheckImageRegion(const StagingRegion& region, const ImageDescription& description) const;
  template <typename H>
  H Finish(Kind kind, const TransferHandle<H>& transfer, const char* failure);

  const VulkanDevice& device_;
  ImageManager& imageManager_;
  BufferManager& bufferManager_;
  TransferQueues queues_;
  std::unique_ptr<VulkanCommandPool> transferPool_;
  std::unique_ptr<VulkanCommandPool> graphicsPool_;

  mutable RecursiveLock lock_;
  std::array<Table, kKindCount> transfers_;
  const uint64_t budgetLimit_;
  std::list<AsyncTransferCommand*> budget_;
  uint64_t inFlightBytes_ = 0;
};

}  // namespace vorn
