// Starting and finishing uploads, the in-flight budget, collection and the transfer statistics.
#include "engine/managers/TransferManager.h"

#include <cstring>
#include <vulkan/vulkan_format_traits.hpp>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "vulkan/handles/GarbageBins.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

namespace {
// Command pools are not thread-safe: every path that touches command buffers holds both, transfer first.
class PoolLocks {
 public:
  // The locks are taken in member order, transfer then graphics. Every path locks the pools before
  // lock_, so the order stays the same everywhere, and destruction releases them in reverse.
  PoolLocks(VulkanCommandPool& transfer, VulkanCommandPool& graphics)
      : transfer_(transfer.Lock()), graphics_(graphics.Lock()) {}

 private:
  ScopedLock transfer_;
  ScopedLock graphics_;
};

// Bytes of mip level 0 of every layer, one slice deep, tightly packed.
uint64_t UploadSize(const ImageDescription& description) {
  // Works on a copy, so the caller's description keeps its depth.
  ImageDescription slice = description;
  slice.depth = 0;
  return ImageFormat::MemorySize(slice);
}
}  // namespace

TransferManager::TransferManager(const VulkanDevice& device, ImageManager& imageManager, BufferManager& bufferManager,
                                 uint64_t budgetLimit)
    : device_(device), imageManager_(imageManager), bufferManager_(bufferManager), budgetLimit_(budgetLimit) {}

// Both queues and both pools must exist. Every failure returns null before bins.Register, so a
// failed manager never enters the bins.
std::unique_ptr<TransferManager> TransferManager::Create(const VulkanDevice& device, ImageManager& imageManager,
                                                         BufferManager& bufferManager, GarbageBins& bins,
                                                         uint64_t budgetLimit) {
  VORN_INFO("Creating new TransferManager");
  LogScope scope;
  const VulkanPhysicalDevice& physical = device.Physical();
  VulkanQueue* transferQueue = physical.transferFamily ? device.Queue(*physical.transferFamily) : nullptr;
  if (!transferQueue) {
    VORN_ERROR("TransferManager creation failed, transfer queue is not available");
    return nullptr;
  }
  VulkanQueue* graphicsQueue = physical.graphicsFamily ? device.Queue(*physical.graphicsFamily) : nullptr;
  if (!graphicsQueue) {
    VORN_ERROR("TransferManager creation failed, graphics queue is not available");
    return nullptr;
  }
  std::unique_ptr<TransferManager> manager(new TransferManager(device, imageManager, bufferManager, budgetLimit));
  manager->transferPool_ = VulkanCommandPool::Create(device, *transferQueue, true);
  if (!manager->transferPool_) {
    VORN_ERROR("TransferManager creation failed, could not create transfer command pool");
    return nullptr;
  }
  manager->graphicsPool_ = VulkanCommandPool::Create(device, *graphicsQueue, true);
  if (!manager->graphicsPool_) {
    VORN_ERROR("TransferManager creation failed, could not create graphics command pool");
    return nullptr;
  }
  // queues_ is filled only after both pools exist, because commands made by NewCommand take raw
  // pointers to pools owned by this manager.
  manager->queues_ = TransferQueues{&device,
                                    &imageManager,
                                    &bufferManager,
                                    transferQueue,
                                    manager->transferPool_.get(),
                                    graphicsQueue,
                                    manager->graphicsPool_.get()};
  bins.Register(*manager);
  VORN_INFO("Successfully created TransferManager");
  return manager;
}

// A manager dropped by Create after a pool failure has no transfers to finish. Otherwise every
// pending transfer is completed and erased, last entry first, before the pools its command buffers
// came from are destroyed.
TransferManager::~TransferManager() {
  LeaveBins();
  if (transferPool_ && graphicsPool_) {
    PoolLocks pools(*transferPool_, *graphicsPool_);
    ScopedLock lock(lock_);
    for (Table& table : transfers_) {
      while (!table.Empty()) {
        Complete(*table.ObjectAt(table.Size() - 1));
        table.EraseAt(table.Size() - 1);
      }
    }
  }
  graphicsPool_.reset();
  transferPool_.reset();
}

std::unique_ptr<AsyncTransferCommand> TransferManager::NewCommand() { return AsyncTransferCommand::Create(queues_); }

// The budget is released only when Complete succeeds and the command is still in the budget. A
// repeated call, or a failed one, leaves inFlightBytes_ unchanged.
void TransferManager::Complete(AsyncTransferCommand& command) {
  const uint64_t bytes = command.ByteCount();
  if (!command.Complete() || !command.inBudget) return;
  budget_.erase(command.budgetEntry);
  command.inBudget = false;
  inFlightBytes_ -= bytes;
}

// New commands go to the back of the budget list, so the oldest are completed first. For example,
// with a 64 MiB limit, 60 MiB in flight and a new 10 MiB upload, the total is 70 MiB. Completing
// an 8 MiB oldest command brings it to 62 MiB and stops the loop. One command larger than the
// limit can complete itself.
Handle TransferManager::Track(Kind kind, std::unique_ptr<AsyncTransferCommand> command) {
  ScopedLock lock(lock_);
  command->budgetEntry = budget_.insert(budget_.end(), command.get());
  command->inBudget = true;
  inFlightBytes_ += command->ByteCount();
  // Waits for the GPU with the locks held, so a flood of uploads cannot pile up unbounded memory.
  while (inFlightBytes_ > budgetLimit_ && !budget_.empty()) Complete(*budget_.front());
  return transfers_[kind].Insert(std::move(command));
}

TransferHandle<VertexHandle> TransferManager::StartVertexTransfer(const StagingRegion& region) {
  const uint64_t size = region.Size();
  // An empty region would still get a pooled buffer, and a copy of no bytes is not allowed.
  VertexHandle vertices;
  if (size != 0)
    vertices = bufferManager_.AdoptDeviceLocal<VertexHandle>(bufferManager_.AcquirePooled<VertexHandle>(size));
  if (!vertices.IsValid()) {
    VORN_ERROR("Failed starting vertex transfer, creating vertex buffer with size " << size << " failed");
    return {};
  }
  // The pools are locked only once the buffer exists.
  PoolLocks pools(*transferPool_, *graphicsPool_);
  std::unique_ptr<AsyncTransferCommand> command = NewCommand();
  if (!command) {
    VORN_ERROR("Failed starting vertex transfer, creating new transfer command failed");
    return {};
  }
  if (!command->RecordVertexCopy(region.staging, region.offset, vertices, size)) {
    VORN_ERROR("Failed starting vertex transfer, buffer copy failed");
    return {};
  }
  if (!command->RecordVertexBarriers(vertices, size)) {
    VORN_ERROR("Failed starting vertex transfer, recording buffer barriers failed");
    return {};
  }
  if (!command->Submit()) {
    VORN_ERROR("Failed starting vertex transfer, submitting transfer command failed");
    return {};
  }
  // The transfer handle pairs the table entry with the destination buffer that
  // FinishVertexTransfer returns.
  return TransferHandle<VertexHandle>(Track(kVertex, std::move(command)), std::move(vertices));
}

// The offset must be a multiple of both 4 and the texel block size. For example, offset 12 with an
// 8-byte block passes the first test but fails the second, since 12 % 8 is 4. A block size of 0
// skips the second test.
bool TransferManager::CheckImageRegion(const StagingRegion& region, const ImageDescription& description) const {
  // Depth images are attachments only; a copy into one would break the image's usage.
  if (!(VulkanImage::UsageFor(description.format) & vk::ImageUsageFlagBits::eTransferDst)) {
    VORN_ERROR("Failed starting image transfer, format " << ImageFormat::Name(description.format)
                                                         << " cannot be a transfer destination");
    return false;
  }
  // A short region would make the copy read past the staging data.
  const uint64_t needed = UploadSize(description);
  if (region.Size() < needed) {
    VORN_ERROR("Failed starting image transfer, the staging region holds " << region.Size()
                                                                           << " bytes but the image needs " << needed);
    return false;
  }
  const uint64_t block = vk::blockSize(static_cast<vk::Format>(description.format));
  if (region.offset % 4 != 0 || (block != 0 && region.offset % block != 0)) {
    VORN_ERROR("Failed starting image transfer, staging offset " << region.offset
                                                                 << " is not a multiple of 4 and of the texel size");
    return false;
  }
  return true;
}

TransferHandle<ImageHandle> TransferManager::StartImageTransfer(const StagingRegion& region,
                                                                const ImageDescription& description) {
  // Validation runs before the image is made, so bad input creates nothing.
  if (!CheckImageRegion(region, description)) return {};
  ImageHandle image = imageManager_.CreateImage(description);
  if (!image.IsValid()) {
    VORN_ERROR("Failed starting image transfer, creating image with format " << description.Text() << " failed");
    return {};
  }
  PoolLocks pools(*transferPool_, *graphicsPool_);
  std::unique_ptr<AsyncTransferCommand> command = NewCommand();
  if (!command) {
    VORN_ERROR("Failed starting image transfer, creating new transfer command failed");
    return {};
  }
  if (!command->PrepareImage(image)) {
    VORN_ERROR("Failed starting image transfer, transitioning image layout failed");
    return {};
  }
  // Copies exactly the byte count that CheckImageRegion compared against the region.
  if (!command->RecordImageCopy(region.staging, region.offset, UploadSize(description), image)) {
    VORN_ERROR("Failed starting image transfer, buffer to image copy failed");
    return {};
  }
  if (!command->RecordImageBarriers(image)) {
    VORN_ERROR("Failed starting image transfer, recording image barriers failed");
    return {};
  }
  if (!command->Submit()) {
    VORN_ERROR("Failed starting image transfer, submitting transfer command failed");
    return {};
  }
  return TransferHandle<ImageHandle>(Track(kImage, std::move(command)), std::move(image));
}

TransferHandle<ImageHandle> TransferManager::StartImageTransfer(const void* data, uint64_t size,
                                                                const ImageDescription& description) {
  // `data` must hold `size` bytes. The region starts at offset 0, and CheckImageRegion later
  // rejects a size too small for the image.
  StagingRegion region = AcquireStaging(size);
  if (!region.staging.IsValid()) return {};
  std::memcpy(region.staging.extra.mapped, data, size);
  return StartImageTransfer(region, description);
}

// A mapped pointer and a nonzero size are required because the caller writes straight through
// `mapped`.
StagingRegion TransferManager::AcquireStaging(uint64_t size) {
  StagingHandle staging = bufferManager_.AcquireStaging(size);
  if (!staging.IsValid() || staging.extra.size == 0 || !staging.extra.mapped) {
    VORN_ERROR("Failed starting image transfer, creating staging buffer with size " << size << " failed");
    return {};
  }
  return StagingRegion{std::move(staging), 0};
}

uint32_t TransferManager::MaxImageSide2D() const { return device_.Physical().properties.limits.maxImageDimension2D; }

// An unknown or already-finished handle logs `failure` and returns an empty handle. After a
// success the entry is erased, so a second Finish with the same handle fails. The resource
// returned comes from the caller's handle.
template <typename H>
H TransferManager::Finish(Kind kind, const TransferHandle<H>& transfer, const char* failure) {
  PoolLocks pools(*transferPool_, *graphicsPool_);
  ScopedLock lock(lock_);
  AsyncTransferCommand* command = transfers_[kind].Lookup(transfer);
  if (!command) {
    VORN_ERROR(failure);
    return H();
  }
  Complete(*command);
  transfers_[kind].Erase(transfer);
  return transfer.resource;
}

VertexHandle TransferManager::FinishVertexTransfer(const TransferHandle<VertexHandle>& transfer) {
  return Finish(kVertex, transfer,
                "Cannot finish vertex transfer, there's no in-progress transfer for the passed in handle");
}

ImageHandle TransferManager::FinishImageTransfer(const TransferHandle<ImageHandle>& transfer) {
  return Finish(kImage, transfer,
                "Cannot finish image transfer, there's no in-progress transfer for the passed in handle");
}

// Finished commands are completed, releasing their budget. An entry is erased only when no outside
// handle refers to it, so a later Finish still finds the transfer. Walking last to first keeps
// erasing from skipping entries.
void TransferManager::Collect() {
  PoolLocks pools(*transferPool_, *graphicsPool_);
  ScopedLock lock(lock_);
  for (Table& table : transfers_) {
    for (size_t position = table.Size(); position-- > 0;) {
      AsyncTransferCommand& command = *table.ObjectAt(position);
      if (!command.IsFinished()) continue;
      Complete(command);
      if (!table.IsReferencedAt(position)) table.EraseAt(position);
    }
  }
}

void TransferManager::Reclaim() { Collect(); }

uint64_t TransferManager::InFlightBytes() const {
  ScopedLock lock(lock_);
  return inFlightBytes_;
}

std::string TransferManager::Statistics() const {
  // The names are indexed by Kind, so their order must follow the Kind values.
  static constexpr const char* kNames[kKindCount] = {"Vertex", "Index", "Uniform", "Storage", "Image"};
  std::string text;
  ScopedLock lock(lock_);
  for (size_t kind = 0; kind < kKindCount; ++kind) {
    uint64_t bytes = 0;
    // Sums every pending entry, including finished ones whose handle is still held. Dividing by
    // 1048576 gives the megabytes shown.
    for (const Table::Entry& entry : transfers_[kind].Entries()) bytes += entry.object->ByteCount();
    text += std::string("Pending ") + kNames[kind] + " Transfers: " + std::to_string(transfers_[kind].Size()) + " (" +
            Text::FormatFloat(static_cast<double>(bytes) / 1048576.0, 1) + "MB)";
    if (kind + 1 != kKindCount) text += "\n";
  }
  return text;
}

}  // namespace vorn
