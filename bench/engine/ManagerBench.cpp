// Steady-state resource turnover through the managers: a staging buffer acquired and released every
// frame, and an image created and released every frame, each compared with making the object afresh.
// The counters report heap and device-memory allocations per iteration; steady state should show none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/BufferManager.h"
#include "engine/ImageManager.h"
#include "engine/handles/GarbageBins.h"
#include "vulkan/VulkanInstance.h"

namespace {
// Counts every call to the replaced global operator new below, from any thread and any caller in
// the process; relaxed ordering is enough because only differences between two loads are read.
std::atomic<uint64_t> heapAllocations{0};
}  // namespace

// Counts first, then allocates with malloc; a zero-byte request becomes one byte so that a
// distinct pointer is still returned, and failure throws bad_alloc as the standard form does.
void* operator new(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Both delete forms use free because every pointer from the operator new above came from malloc.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vorn {
namespace {

struct Session {
  std::unique_ptr<VulkanInstance> instance;
  VulkanDevice* device = nullptr;
};

// Built on the first call and never destroyed, so all benchmarks in the process share one instance
// and device; device stays null when either can't be made, and each benchmark skips on that.
Session& Shared() {
  static Session* session = [] {
    auto* s = new Session;
    ApplicationIdentity identity{"vavaro", "KavrinBench", 0, 1, 0, 0};
    s->instance = VulkanInstance::Create(identity, {});
    if (s->instance) {
      DeviceRequirements requirements;
      requirements.queueFlags = vk::QueueFlagBits::eGraphics;
      s->device = s->instance->Device(s->instance->OpenDevice(requirements));
    }
    return s;
  }();
  return *session;
}

// Counts heap and device allocations made between construction and Report().
class AllocationCounter {
 public:
  // Takes both baselines at construction, so only allocations made after the warm-up round are
  // counted.
  explicit AllocationCounter(const VulkanDevice& device)
      : device_(device), heap_(heapAllocations.load()), memory_(device.Allocator().DeviceMemoryAllocationCount()) {}
  // Reports growth divided by iterations: for example, 3000 heap allocations over 1000 iterations
  // report 3, and a steady state reports 0.
  void Report(benchmark::State& state) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["heapAllocs/iter"] = static_cast<double>(heapAllocations.load() - heap_) / iterations;
    state.counters["deviceAllocs/iter"] =
        static_cast<double>(device_.Allocator().DeviceMemoryAllocationCount() - memory_) / iterations;
  }

 private:
  const VulkanDevice& device_;
  uint64_t heap_;
  uint64_t memory_;
};

void StagingAcquireRelease(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  GarbageBins bins;
  auto manager = BufferManager::Create(*s.device, bins);
  // One round first so the table, its counter and the cold list exist.
  manager->AcquireStaging(size);
  manager->Collect();
  AllocationCounter counter(*s.device);
  for (auto _ : state) {
    StagingHandle handle = manager->AcquireStaging(size);
    // Writing one byte through the mapping uses the acquired buffer in each iteration.
    static_cast<uint8_t*>(handle.extra.mapped)[0] = 1;
    // Emptying the handle before Collect releases this iteration's buffer within the same
    // iteration.
    handle = StagingHandle();
    manager->Collect();
  }
  counter.Report(state);
}
// Sizes of 4096 bytes and 1 << 20, which is 1048576 bytes.
BENCHMARK(StagingAcquireRelease)->Arg(4096)->Arg(1 << 20);

void StagingCreateAfresh(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  AllocationCounter counter(*s.device);
  for (auto _ : state) {
    // buffer is local to the loop body, so each iteration both creates and destroys one buffer.
    auto buffer = VulkanStagingBuffer::Create(*s.device, size);
    static_cast<uint8_t*>(buffer->Mapped())[0] = 1;
  }
  counter.Report(state);
}
BENCHMARK(StagingCreateAfresh)->Arg(4096)->Arg(1 << 20);

// Only size and format are set; other fields keep their defaults. Side 1920 gives 1920 × 1920 × 4
// = 14745600 bytes of texels.
ImageDescription Transient(uint32_t side) {
  ImageDescription description;
  description.width = side;
  description.height = side;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  return description;
}

void ImageCreateWithReuse(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  GarbageBins bins;
  auto manager = ImageManager::Create(*s.device, bins);
  const ImageDescription description = Transient(static_cast<uint32_t>(state.range(0)));
  // A warm-up round like the staging one, so the counter's baseline comes after first-use
  // allocations.
  manager->CreateImage(description);
  manager->Collect();
  AllocationCounter counter(*s.device);
  for (auto _ : state) {
    ImageHandle handle = manager->CreateImage(description);
    benchmark::DoNotOptimize(manager->GetImage(handle));
    handle = ImageHandle();
    manager->Collect();
  }
  counter.Report(state);
}
BENCHMARK(ImageCreateWithReuse)->Arg(256)->Arg(1920);

void ImageCreateAfresh(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  const ImageDescription description = Transient(static_cast<uint32_t>(state.range(0)));
  AllocationCounter counter(*s.device);
  // The created image is discarded each iteration, which makes it the baseline against
  // ImageCreateWithReuse.
  for (auto _ : state) benchmark::DoNotOptimize(VulkanImage::Create(*s.device, description));
  counter.Report(state);
}
BENCHMARK(ImageCreateAfresh)->Arg(256)->Arg(1920);

}  // namespace
}  // namespace vorn
