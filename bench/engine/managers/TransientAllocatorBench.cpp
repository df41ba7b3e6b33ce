// One frame context's turnover: the reset after its fence plus a typical frame's requests (10 command
// buffers, 50 descriptor sets, 100 streamed ranges), and the frame's semaphores through the sync manager.
// The counters report heap and device-memory allocations per frame; steady state should make no device memory.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/managers/BufferManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "vulkan/handles/GarbageBins.h"
#include "engine/shaders/ShaderManager.h"
#include "vulkan/VulkanDevice.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/BenchDevice.h"


namespace vorn {
namespace {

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
  VulkanDevice* device = bench::SharedDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  const uint64_t streamSize = static_cast<uint64_t>(state.range(0));
  GarbageBins bins;
  auto buffers = BufferManager::Create(*device, bins);
  ShaderManager shaders(device);
  PipelineManager pipelines(*device, shaders);
  const vk::DescriptorSetLayoutBinding bindings[] = {
      {0, vk::DescriptorType::eUniformBuffer, 1, vk::ShaderStageFlagBits::eFragment},
      {1, vk::DescriptorType::eCombinedImageSampler, 2, vk::ShaderStageFlagBits::eFragment}};
  const vk::DescriptorSetLayoutCreateInfo layoutInfo({}, 2, bindings);
  vk::DescriptorSetLayout layout;
  if (device->Handle().createDescriptorSetLayout(&layoutInfo, nullptr, &layout) != vk::Result::eSuccess)
    return state.SkipWithError("no descriptor set layout");
  {
    TransientAllocator allocator(*device, *buffers, pipelines);
    // One frame first so the pools, lists and cold buffers exist.
    Frame(allocator, layout, streamSize);
    bench::AllocationCounter counter(*device, "frame");
    for (auto _ : state) {
      allocator.Reset();
      bins.CollectAll();
      Frame(allocator, layout, streamSize);
    }
    counter.Report(state);
    allocator.Reset();
  }
  device->Handle().destroyDescriptorSetLayout(layout);
}
// 100 ranges of 256 bytes fit one software buffer; of 16 KiB they spill into a second.
BENCHMARK(TransientFrame)->Arg(256)->Arg(16384);

// A frame's worth of semaphores made, dropped and collected.
void SemaphoreTurnover(benchmark::State& state) {
  VulkanDevice* device = bench::SharedDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  GarbageBins bins;
  auto manager = SyncManager::Create(*device, bins);
  bench::AllocationCounter counter(*device, "frame");
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) benchmark::DoNotOptimize(manager->CreateSemaphore());
    manager->Collect();
  }
  counter.Report(state);
}
BENCHMARK(SemaphoreTurnover);

}  // namespace
}  // namespace vorn
