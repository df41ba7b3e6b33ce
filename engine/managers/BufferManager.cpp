// Buffer acquisition with size classes and reuse, the per-frame collection and the buffer statistics.
#include "engine/managers/BufferManager.h"

#include <algorithm>

#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/ReclaimAndRetry.h"
#include "platform/Text.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {
// Divides by 2^20 and keeps one decimal, so 3145728 bytes gives "3.0".
std::string Mebibytes(uint64_t bytes) { return Text::FormatFloat(static_cast<double>(bytes) / 1048576.0, 1); }

template <typename T>
uint64_t SizeOf(const ColdList<T>& list) {
  uint64_t bytes = 0;
  for (const auto& entry : list.Entries()) bytes += entry.object->Size();
  return bytes;
}

template <typename Table>
uint64_t TableSize(const Table& table) {
  uint64_t bytes = 0;
  for (const auto& entry : table.Entries()) bytes += entry.object->Size();
  return bytes;
}

// "Name: hot / released (hotMB / releasedMB)"
std::string KindLine(const char* name, size_t hot, uint64_t hotBytes, size_t released, uint64_t releasedBytes) {
  return std::string(name) + ": " + std::to_string(hot) + " / " + std::to_string(released) + " (" +
         Mebibytes(hotBytes) + "MB / " + Mebibytes(releasedBytes) + "MB)";
}

}  // namespace

// Returns the first class whose bound is at least `size`; with ascending bounds that is the
// smallest class that fits. With bounds 4, 16, 64, a size of 10 gives class 1, and 100 gives none.
std::optional<size_t> BufferManager::ClassOf(const SizeClasses& classes, uint64_t size) {
  for (size_t c = 0; c < classes.size(); ++c)
    if (size <= classes[c]) return c;
  return std::nullopt;
}

// Returns the largest class whose bound the buffer can still hold, so a reused buffer satisfies
// every request of its class. With bounds 4, 16, 64, a size of 20 gives class 1, while 3 or 100
// give none. The loop stops because size is at least classes[0].
std::optional<size_t> BufferManager::ReleaseClassOf(const SizeClasses& classes, uint64_t size) {
  if (size > classes[kLargestClass] || size < classes[0]) return std::nullopt;
  size_t c = kLargestClass;
  while (classes[c] > size) --c;
  return c;
}

BufferManager::BufferManager(const VulkanDevice& device, GarbageBins& bins, BufferMakers makers)
    : device_(device), bins_(bins), makers_(std::move(makers)) {
  // Each maker left empty falls back to the plain Vulkan constructor. Only the ones the caller
  // supplied are replaced.
  if (!makers_.staging) makers_.staging = VulkanStagingBuffer::Create;
  if (!makers_.software) makers_.software = VulkanSoftwareBuffer::Create;
  if (!makers_.hardware) makers_.hardware = VulkanHardwareBuffer::Create;
}

std::unique_ptr<BufferManager> BufferManager::Create(const VulkanDevice& device, GarbageBins& bins,
                                                     BufferMakers makers) {
  std::unique_ptr<BufferManager> manager(new BufferManager(device, bins, std::move(makers)));
  // Registered only once the manager is fully constructed, so collection never reaches a
  // half-built one.
  bins.Register(*manager);
  return manager;
}

BufferManager::~BufferManager() {
  // Leaves the bins before anything below is torn down, so no Collect or Reclaim runs against
  // half-cleared lists. Entries are then erased from the back of each table.
  LeaveBins();
  {
    ScopedLock lock(stagingLock_);
    for (auto& list : stagingCold_) list.Clear();
    stagingDoomed_.Clear();
    while (!staging_.Empty()) staging_.EraseAt(staging_.Size() - 1);
  }
  for (Pool* pool : {&vertexPool_, &indexPool_, &uniformPool_}) {
    ScopedLock lock(pool->lock);
    for (auto& list : pool->lists) list.Clear();
    pool->doomed.Clear();
  }
  {
    ScopedLock lock(tableLock_);
    while (!vertex_.Empty()) vertex_.EraseAt(vertex_.Size() - 1);
    while (!index_.Empty()) index_.EraseAt(index_.Size() - 1);
    while (!uniform_.Empty()) uniform_.EraseAt(uniform_.Size() - 1);
  }
  {
    ScopedLock lock(storageLock_);
    storageCold_.Clear();
    while (!storage_.Empty()) storage_.EraseAt(storage_.Size() - 1);
  }
  ScopedLock lock(softwareLock_);
  softwareCold_.Clear();
  while (!software_.Empty()) software_.EraseAt(software_.Size() - 1);
}

template <>
HandleTable<VulkanHardwareBuffer, VertexHandle>& BufferManager::TableOf<VertexHandle>() {
  return vertex_;
}
template <>
HandleTable<VulkanHardwareBuffer, IndexHandle>& BufferManager::TableOf<IndexHandle>() {
  return index_;
}
template <>
HandleTable<VulkanHardwareBuffer, UniformHandle>& BufferManager::TableOf<UniformHandle>() {
  return uniform_;
}
template <>
HandleTable<VulkanHardwareBuffer, StorageHandle>& BufferManager::TableOf<StorageHandle>() {
  return storage_;
}
template <>
BufferManager::Pool& BufferManager::PoolOf<VertexHandle>() {
  return vertexPool_;
}
template <>
BufferManager::Pool& BufferManager::PoolOf<IndexHandle>() {
  return indexPool_;
}
template <>
BufferManager::Pool& BufferManager::PoolOf<UniformHandle>() {
  return uniformPool_;
}

StagingHandle BufferManager::AcquireStaging(uint64_t size) {
  const std::optional<size_t> sizeClass = ClassOf(kStagingClasses, size);
  if (sizeClass) {
    ScopedLock lock(stagingLock_);
    // A cold buffer is taken from the request's class, which fits because its buffers were
    // released with ReleaseClassOf.
    if (std::unique_ptr<VulkanStagingBuffer> cold = stagingCold_[*sizeClass].TakeFirst(Timeline())) {
      void* mapped = cold->Mapped();
      return staging_.Insert(std::move(cold), MappedRange{size, mapped});
    }
  }
  // Rounded up to the class so the buffer fits later requests of that class once released.
  const uint64_t made = sizeClass ? kStagingClasses[*sizeClass] : size;
  std::unique_ptr<VulkanStagingBuffer> buffer = ReclaimAndRetry(bins_, [&] { return makers_.staging(device_, made); });
  // A failed allocation, even after reclaiming, gives an empty handle.
  if (!buffer) return StagingHandle();
  void* mapped = buffer->Mapped();
  ScopedLock lock(stagingLock_);
  // The handle carries the requested size, not the buffer's size. A request of 10 bytes with a
  // class bound of 16 yields a 16-byte buffer whose handle says 10.
  return staging_.Insert(std::move(buffer), MappedRange{size, mapped});
}

VulkanStagingBuffer* BufferManager::GetStaging(const StagingHandle& handle) const {
  ScopedLock lock(stagingLock_);
  return staging_.Lookup(handle);
}

SoftHandle BufferManager::AcquireSoftware() {
  constexpr uint64_t kSize = VulkanSoftwareBuffer::kSize;
  {
    ScopedLock lock(softwareLock_);
    // Reuses only a cold buffer between kSize and kSize + 4096 bytes, so a much larger buffer is
    // not tied up for a fixed-size request.
    std::unique_ptr<VulkanSoftwareBuffer> buffer = softwareCold_.TakeFirst(
        Timeline(),
        [](const VulkanSoftwareBuffer& cold) { return cold.Size() >= kSize && cold.Size() <= kSize + 4096; });
    if (buffer) {
      void* mapped = buffer->Mapped();
      return software_.Insert(std::move(buffer), MappedRange{kSize, mapped});
    }
  }
  std::unique_ptr<VulkanSoftwareBuffer> buffer = ReclaimAndRetry(bins_, [&] { return makers_.software(device_); });
  if (!buffer) return SoftHandle();
  void* mapped = buffer->Mapped();
  ScopedLock lock(softwareLock_);
  return software_.Insert(std::move(buffer), MappedRange{kSize, mapped});
}

VulkanSoftwareBuffer* BufferManager::GetSoftware(const SoftHandle& handle) const {
  ScopedLock lock(softwareLock_);
  return software_.Lookup(handle);
}

// The buffer returned here is in no table yet. The caller hands it to AdoptDeviceLocal to get a
// handle.
std::unique_ptr<VulkanHardwareBuffer> BufferManager::AcquireFrom(Pool& pool, uint64_t size) {
  const std::optional<size_t> sizeClass = ClassOf(kPooledClasses, size);
  if (sizeClass) {
    ScopedLock lock(pool.lock);
    if (std::unique_ptr<VulkanHardwareBuffer> pooled = pool.lists[*sizeClass].TakeFirst(Timeline())) return pooled;
  }
  const uint64_t made = sizeClass ? kPooledClasses[*sizeClass] : size;
  return ReclaimAndRetry(bins_, [&] { return makers_.hardware(device_, pool.usage, made); });
}

template <typename H>
std::unique_ptr<VulkanHardwareBuffer> BufferManager::AcquirePooled(uint64_t size) {
  return AcquireFrom(PoolOf<H>(), size);
}

template <typename H>
H BufferManager::AdoptDeviceLocal(std::unique_ptr<VulkanHardwareBuffer> buffer) {
  // A null buffer, such as from a failed AcquirePooled, gives an empty handle rather than a table
  // entry.
  if (!buffer) return H();
  // Storage buffers have their own table and lock, separate from the vertex, index and uniform
  // tables that share tableLock_.
  if constexpr (std::is_same_v<H, StorageHandle>) {
    ScopedLock lock(storageLock_);
    return storage_.Insert(std::move(buffer));
  } else {
    ScopedLock lock(tableLock_);
    return TableOf<H>().Insert(std::move(buffer));
  }
}

template std::unique_ptr<VulkanHardwareBuffer> BufferManager::AcquirePooled<VertexHandle>(uint64_t);
template std::unique_ptr<VulkanHardwareBuffer> BufferManager::AcquirePooled<IndexHandle>(uint64_t);
template std::unique_ptr<VulkanHardwareBuffer> BufferManager::AcquirePooled<UniformHandle>(uint64_t);
template VertexHandle BufferManager::AdoptDeviceLocal<VertexHandle>(std::unique_ptr<VulkanHardwareBuffer>);
template IndexHandle BufferManager::AdoptDeviceLocal<IndexHandle>(std::unique_ptr<VulkanHardwareBuffer>);
template UniformHandle BufferManager::AdoptDeviceLocal<UniformHandle>(std::unique_ptr<VulkanHardwareBuffer>);
template StorageHandle BufferManager::AdoptDeviceLocal<StorageHandle>(std::unique_ptr<VulkanHardwareBuffer>);

VulkanHardwareBuffer* BufferManager::GetVertex(const VertexHandle& handle) const {
  ScopedLock lock(tableLock_);
  return vertex_.Lookup(handle);
}

VulkanHardwareBuffer* BufferManager::GetIndex(const IndexHandle& handle) const {
  ScopedLock lock(tableLock_);
  return index_.Lookup(handle);
}

VulkanHardwareBuffer* BufferManager::GetUniform(const UniformHandle& handle) const {
  ScopedLock lock(tableLock_);
  return uniform_.Lookup(handle);
}

VulkanHardwareBuffer* BufferManager::GetStorage(const StorageHandle& handle) const {
  ScopedLock lock(storageLock_);
  return storage_.Lookup(handle);
}

void BufferManager::Release(Pool& pool, std::unique_ptr<VulkanHardwareBuffer> buffer, uint64_t frame) {
  // A buffer whose size fits no class is put in the doomed list. There it is only destroyed once
  // it has finished, and it is never handed out again.
  const std::optional<size_t> sizeClass = ReleaseClassOf(kPooledClasses, buffer->Size());
  ScopedLock lock(pool.lock);
  if (!sizeClass) {
    pool.doomed.Add(std::move(buffer), frame);  // no class it could serve
    return;
  }
  pool.lists[*sizeClass].Add(std::move(buffer), frame);
}

template <typename H>
void BufferManager::CollectInto(HandleTable<VulkanHardwareBuffer, H>& table, Pool& pool, uint64_t frame) {
  // Walks from the back, so EraseAt never shifts an entry that has not been visited yet.
  for (size_t position = table.Size(); position-- > 0;)
    if (!table.IsReferencedAt(position)) Release(pool, table.EraseAt(position), frame);
}

void BufferManager::Collect() {
  const FrameTimeline* timeline = Timeline();
  const uint64_t frame = CurrentFrame();
  {
    ScopedLock lock(stagingLock_);
    // Largest buffers survive one frame only, so an occasional big upload does not pin them.
    stagingCold_[kLargestClass].DestroyFinished(timeline);
    stagingDoomed_.DestroyFinished(timeline);
    // Unreferenced staging buffers go back to the cold list of the class they can serve, or to the
    // doomed list.
    for (size_t position = staging_.Size(); position-- > 0;) {
      if (staging_.IsReferencedAt(position)) continue;
      std::unique_ptr<VulkanStagingBuffer> buffer = staging_.EraseAt(position);
      if (const std::optional<size_t> sizeClass = ReleaseClassOf(kStagingClasses, buffer->Size()))
        stagingCold_[*sizeClass].Add(std::move(buffer), frame);
      else
        stagingDoomed_.Add(std::move(buffer), frame);
    }
  }
  for (Pool* pool : {&vertexPool_, &indexPool_, &uniformPool_}) {
    ScopedLock lock(pool->lock);
    // As with staging, only the largest pooled class and the doomed list are trimmed each frame.
    // Smaller classes are emptied only by Reclaim.
    pool->lists[kLargestClass].DestroyFinished(timeline);
    pool->doomed.DestroyFinished(timeline);
  }
  {
    // Release takes each pool's lock while tableLock_ is held. Statistics takes the two locks in
    // the same order.
    ScopedLock lock(tableLock_);
    CollectInto(vertex_, vertexPool_, frame);
    CollectInto(index_, indexPool_, frame);
    CollectInto(uniform_, uniformPool_, frame);
  }
  {
    ScopedLock lock(storageLock_);
    // Storage and software buffers have no size classes: they go to a single cold list. That list
    // is trimmed only in Reclaim, never here.
    for (size_t position = storage_.Size(); position-- > 0;)
      if (!storage_.IsReferencedAt(position)) storageCold_.Add(storage_.EraseAt(position), frame);
  }
  ScopedLock lock(softwareLock_);
  for (size_t position = software_.Size(); position-- > 0;)
    if (!software_.IsReferencedAt(position)) softwareCold_.Add(software_.EraseAt(position), frame);
}

// Destroys finished buffers from every cold and doomed list, including the classes that Collect
// keeps.
void BufferManager::Reclaim() {
  const FrameTimeline* timeline = Timeline();
  {
    ScopedLock lock(stagingLock_);
    for (auto& list : stagingCold_) list.DestroyFinished(timeline);
    stagingDoomed_.DestroyFinished(timeline);
  }
  for (Pool* pool : {&vertexPool_, &indexPool_, &uniformPool_}) {
    ScopedLock lock(pool->lock);
    for (auto& list : pool->lists) list.DestroyFinished(timeline);
    pool->doomed.DestroyFinished(timeline);
  }
  {
    ScopedLock lock(storageLock_);
    storageCold_.DestroyFinished(timeline);
  }
  ScopedLock lock(softwareLock_);
  softwareCold_.DestroyFinished(timeline);
}

std::string BufferManager::Statistics() const {
  std::string text = "Buffers Hot / Cold\n";
  {
    ScopedLock lock(stagingLock_);
    size_t cold = 0;
    uint64_t coldBytes = 0;
    // The cold figures count only the class lists. Doomed buffers appear in neither column.
    for (const auto& list : stagingCold_) {
      cold += list.Size();
      coldBytes += SizeOf(list);
    }
    // The staging line is followed by a blank line, which sets it apart from the device buffer
    // kinds.
    text += KindLine("Staging", staging_.Size(), TableSize(staging_), cold, coldBytes) + "\n\n";
  }
  // Adds a pool's class lists into `count` and `bytes` under the pool's lock, so the caller resets
  // both between kinds.
  auto pooled = [](const Pool& pool, size_t& count, uint64_t& bytes) {
    ScopedLock lock(pool.lock);
    for (const auto& list : pool.lists) {
      count += list.Size();
      bytes += SizeOf(list);
    }
  };
  {
    ScopedLock lock(tableLock_);
    size_t count = 0;
    uint64_t bytes = 0;
    pooled(vertexPool_, count, bytes);
    text += KindLine("Vertex", vertex_.Size(), TableSize(vertex_), count, bytes) + "\n";
    count = 0, bytes = 0;
    pooled(indexPool_, count, bytes);
    text += KindLine("Index", index_.Size(), TableSize(index_), count, bytes) + "\n";
    count = 0, bytes = 0;
    pooled(uniformPool_, count, bytes);
    text += KindLine("Uniform", uniform_.Size(), TableSize(uniform_), count, bytes) + "\n";
  }
  {
    ScopedLock lock(storageLock_);
    // Storage and software show their single cold list as the released figures.
    text += KindLine("Storage", storage_.Size(), TableSize(storage_), storageCold_.Size(), SizeOf(storageCold_)) + "\n";
  }
  ScopedLock lock(softwareLock_);
  text += KindLine("Software", software_.Size(), TableSize(software_), softwareCold_.Size(), SizeOf(softwareCold_));
  return text;
}

}  // namespace vorn
