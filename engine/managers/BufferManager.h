// Owns the engine's buffers: mapped staging and software buffers, and device-local vertex, index,
// uniform and storage buffers. Released buffers wait in cold lists or size-class pools for reuse.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vulkan/handles/ColdList.h"
#include "vulkan/handles/GarbageBin.h"
#include "vulkan/handles/HandleTable.h"
#include "engine/managers/EngineHandles.h"
#include "threading/RecursiveLock.h"
#include "vulkan/VulkanHardwareBuffer.h"
#include "vulkan/VulkanSoftwareBuffer.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {

class GarbageBins;
class VulkanDevice;

// How new buffers are made; tests replace one to fail on purpose. Empty members use the device layer.
struct BufferMakers {
  std::function<std::unique_ptr<VulkanStagingBuffer>(const VulkanDevice&, uint64_t)> staging;
  std::function<std::unique_ptr<VulkanSoftwareBuffer>(const VulkanDevice&)> software;
  std::function<std::unique_ptr<VulkanHardwareBuffer>(const VulkanDevice&, vk::BufferUsageFlags, uint64_t)> hardware;
};

class BufferManager : public GarbageBin {
 public:
  using SizeClasses = std::array<uint64_t, 5>;
  static constexpr SizeClasses kStagingClasses{65536, 1048576, 4194304, 16777216, 67108864};
  static constexpr SizeClasses kPooledClasses{32768, 262144, 1048576, 16777216, 67108864};
  static constexpr size_t kLargestClass = 4;
  // The first class at least `size` bytes; none above the largest class.
  static std::optional<size_t> ClassOf(const SizeClasses& classes, uint64_t size);
  // Where a released buffer of `size` bytes waits: the largest class it fully covers, so a reused
  // buffer is never smaller than the request it serves. None above the largest class or below the first.
  static std::optional<size_t> ReleaseClassOf(const SizeClasses& classes, uint64_t size);

  // Registers the manager in `bins`. Never null.
  static std::unique_ptr<BufferManager> Create(const VulkanDevice& device, GarbageBins& bins, BufferMakers makers = {});
  // Destroys every buffer in every table, list and pool.
  ~BufferManager() override;

  // A mapped buffer of at least `size` bytes; the handle carries `size` and the mapped pointer.
  // Invalid (size 0, null pointer) when creation fails after the reclamation step.
  StagingHandle AcquireStaging(uint64_t size);
  VulkanStagingBuffer* GetStaging(const StagingHandle& handle) const;
  // A mapped 1 MiB buffer; invalid (size 0, null pointer) when creation fails after reclamation.
  SoftHandle AcquireSoftware();
  VulkanSoftwareBuffer* GetSoftware(const SoftHandle& handle) const;

  // A device-local buffer of at least `size` bytes from the pool of H's kind (vertex, index or uniform),
  // or newly made; null when creation fails after the reclamation step.
  template <typename H>
  std::unique_ptr<VulkanHardwareBuffer> AcquirePooled(uint64_t size);
  // Puts a device-local buffer into H's table (vertex, index, uniform or storage) and returns its handle.
  // Takes the table lock, which the caller may already hold.
  template <typename H>
  H AdoptDeviceLocal(std::unique_ptr<VulkanHardwareBuffer> buffer);
  RecursiveLock& TableLock() { return tableLock_; }

  VulkanHardwareBuffer* GetVertex(const VertexHandle& handle) const;
  VulkanHardwareBuffer* GetIndex(const IndexHandle& handle) const;
  VulkanHardwareBuffer* GetUniform(const UniformHandle& handle) const;
  VulkanHardwareBuffer* GetStorage(const StorageHandle& handle) const;

  std::string Statistics() const;

  void Collect() override;
  void Reclaim() override;

 private:
  // Released buffers wait here, tagged with the frame they were let go in: one still running may use
  // them (its own submissions hold no handle), so they are reused or destroyed only once it finished.
  using HardwareList = ColdList<VulkanHardwareBuffer>;
  struct Pool {
    explicit Pool(vk::BufferUsageFlags poolUsage) : usage(poolUsage) {}
    mutable RecursiveLock lock;
    vk::BufferUsageFlags usage;
    std::array<HardwareList, 5> lists;
    // Released buffers no class fits, destroyed once their frame finished.
    HardwareList doomed;
  };

  BufferManager(const VulkanDevice& device, GarbageBins& bins, BufferMakers makers);
  template <typename H>
  HandleTable<VulkanHardwareBuffer, H>& TableOf();
  template <typename H>
  Pool& PoolOf();
  std::unique_ptr<VulkanHardwareBuffer> AcquireFrom(Pool& pool, uint64_t size);
  // Appends to the pool's list of the buffer's release class; dooms a buffer without one.
  void Release(Pool& pool, std::unique_ptr<VulkanHardwareBuffer> buffer, uint64_t frame);
  template <typename H>
  void CollectInto(HandleTable<VulkanHardwareBuffer, H>& table, Pool& pool, uint64_t frame);

  const VulkanDevice& device_;
  GarbageBins& bins_;
  BufferMakers makers_;

  mutable RecursiveLock stagingLock_;
  HandleTable<VulkanStagingBuffer, StagingHandle> staging_;
  std::array<ColdList<VulkanStagingBuffer>, 5> stagingCold_;
  ColdList<VulkanStagingBuffer> stagingDoomed_;

  Pool vertexPool_{vk::BufferUsageFlagBits::eVertexBuffer};
  Pool indexPool_{vk::BufferUsageFlagBits::eIndexBuffer};
  Pool uniformPool_{vk::BufferUsageFlagBits::eUniformBuffer};

  mutable RecursiveLock tableLock_;
  HandleTable<VulkanHardwareBuffer, VertexHandle> vertex_;
  HandleTable<VulkanHardwareBuffer, IndexHandle> index_;
  HandleTable<VulkanHardwareBuffer, UniformHandle> uniform_;

  mutable RecursiveLock storageLock_;
  HandleTable<VulkanHardwareBuffer, StorageHandle> storage_;
  HardwareList storageCold_;

  mutable RecursiveLock softwareLock_;
  HandleTable<VulkanSoftwareBuffer, SoftHandle> software_;
  ColdList<VulkanSoftwareBuffer> softwareCold_;
};

}  // namespace vorn
