// Steady-state resource turnover through the managers: a staging buffer acquired and released every
// frame, and an image created and released every frame, each compared with making the object afresh.
// The counters report heap and device-memory allocations per iteration; steady state should show none.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "vulkan/handles/GarbageBins.h"
#include "vulkan/VulkanDevice.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/BenchDevice.h"


namespace vorn {
namespace {

void StagingAcquireRelease(benchmark::State& state) {
  VulkanDevice* device = bench::SharedDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  GarbageBins bins;
  auto manager = BufferManager::Create(*device, bins);
  // One round first so the table, its counter and the cold list exist.
  manager->AcquireStaging(size);
  manager->Collect();
  bench::AllocationCounter counter(*device, "iter");
  for (auto _ : state) {
    StagingHandle handle = manager->AcquireStaging(size);
    static_cast<uint8_t*>(handle.extra.mapped)[0] = 1;
    handle = StagingHandle();
    manager->Collect();
  }
  counter.Report(state);
}
BENCHMARK(StagingAcquireRelease)->Arg(4096)->Arg(1 << 20);

void StagingCreateAfresh(benchmark::State& state) {
  VulkanDevice* device = bench::SharedDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  bench::AllocationCounter counter(*device, "iter");
  for (auto _ : state) {
    auto buffer = VulkanStagingBuffer::Create(*device, size);
    static_cast<uint8_t*>(buffer->Mapped())[0] = 1;
  }
  counter.Report(state);
}
BENCHMARK(StagingCreateAfresh)->Arg(4096)->Arg(1 << 20);

ImageDescription Transient(uint32_t side) {
  ImageDescription description;
  description.width = side;
  description.height = side;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  return description;
}

void ImageCreateWithReuse(benchmark::State& state) {
  VulkanDevice* device = bench::SharedDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  GarbageBins bins;
  auto manager = ImageManager::Create(*device, bins);
  const ImageDescription description = Transient(static_cast<uint32_t>(state.range(0)));
  manager->CreateImage(description);
  manager->Collect();
  bench::AllocationCounter counter(*device, "iter");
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
  VulkanDevice* device = bench::SharedDevice();
  if (!device) return state.SkipWithError("no Vulkan device");
  const ImageDescription description = Transient(static_cast<uint32_t>(state.range(0)));
  bench::AllocationCounter counter(*device, "iter");
  for (auto _ : state) benchmark::DoNotOptimize(VulkanImage::Create(*device, description));
  counter.Report(state);
}
BENCHMARK(ImageCreateAfresh)->Arg(256)->Arg(1920);

}  // namespace
}  // namespace vorn
