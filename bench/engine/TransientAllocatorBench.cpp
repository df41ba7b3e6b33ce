// One frame context's turnover: the reset after its fence plus a typical frame's requests (10 command
// buffers, 50 descriptor sets, 100 streamed ranges), and the frame's semaphores through the sync manager.
// The counters report heap and device-memory allocations per frame; steady state should make no device memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/BufferManager.h"
#include "engine/PipelineManager.h"
#include "engine/SyncManager.h"
#include "engine/TransientAllocator.h"
#include "engine/handles/GarbageBins.h"
#include "engine/shaders/ShaderManager.h"
#include "vulkan/VulkanInstance.h"

namespace {
std::atomic<uint64_t> heapAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vorn {
namespace {

struct Session {
  std::unique_ptr<VulkanInstance> instance;
  VulkanDevice* device = nullptr;
};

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

class AllocationCounter {
 public:
  explicit AllocationCounter(const VulkanDevice& device)
      : device_(device), heap_(heapAllocations.load()), memory_(device.Allocator().DeviceMemoryAllocationCount()) {}
  void Report(benchmark::State& state) const {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["heapAllocs/frame"] = static_cast<double>(heapAllocations.load() - heap_) / iterations;
    state.counters["deviceAllocs/frame"] =
        static_cast<double>(device_.Allocator().DeviceMemoryAllocationCount() - memory_) / iterations;
  }

 private:
  const VulkanDevice& device_;
  uint64_t heap_;
  uint64_t memory_;
};

void Frame(TransientAllocator& allocator, vk::DescriptorSetLayout layout, uint64_t streamSize) {
  for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(allocator.AllocateCommandBuffer());
  for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(allocator.AllocateDescriptorSet(layout));
  for (int i = 0; i < 100; ++i) {
    const StreamAllocation range = allocator.AllocateStream(streamSize);
    static_cast<uint8_t*>(range.host)[0] = 1;
  }
}

// The engine's order each frame: reset the context (its fence has signalled), collect, build the frame.
void TransientFrame(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  const uint64_t streamSize = static_cast<uint64_t>(state.range(0));
  GarbageBins bins;
  auto buffers = BufferManager::Create(*s.device, bins);
  ShaderManager shaders(s.device);
  PipelineManager pipelines(*s.device, shaders);
  const vk::DescriptorSetLayoutBinding bindings[] = {
      {0, vk::DescriptorType::eUniformBuffer, 1, vk::ShaderStageFlagBits::eFragment},
      {1, vk::DescriptorType::eCombinedImageSampler, 2, vk::ShaderStageFlagBits::eFragment}};
  const vk::DescriptorSetLayoutCreateInfo layoutInfo({}, 2, bindings);
  vk::DescriptorSetLayout layout;
  if (s.device->Handle().createDescriptorSetLayout(&layoutInfo, nullptr, &layout) != vk::Result::eSuccess)
    return state.SkipWithError("no descriptor set layout");
  {
    TransientAllocator allocator(*s.device, *buffers, pipelines);
    // One frame first so the pools, lists and cold buffers exist.
    Frame(allocator, layout, streamSize);
    AllocationCounter counter(*s.device);
    for (auto _ : state) {
      allocator.Reset();
      bins.CollectAll();
      Frame(allocator, layout, streamSize);
    }
    counter.Report(state);
    allocator.Reset();
  }
  s.device->Handle().destroyDescriptorSetLayout(layout);
}
// 100 ranges of 256 bytes fit one software buffer; of 16 KiB they spill into a second.
BENCHMARK(TransientFrame)->Arg(256)->Arg(16384);

// A frame's worth of semaphores made, dropped and collected.
void SemaphoreTurnover(benchmark::State& state) {
  Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  GarbageBins bins;
  auto manager = SyncManager::Create(*s.device, bins);
  AllocationCounter counter(*s.device);
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(manager->CreateSemaphore());
    manager->Collect();
  }
  counter.Report(state);
}
BENCHMARK(SemaphoreTurnover);

}  // namespace
}  // namespace vorn
