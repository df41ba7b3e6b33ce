// Mixed-size buffer allocations and frees: our block allocator against one device allocation per buffer;
// and the allocator's own cost without any buffer: the allocator's request path and one block's bookkeeping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <random>

#include "vulkan/MemoryBlockMetadata.h"
#include "vulkan/VulkanInstance.h"
#include "vulkan/VulkanMemoryAllocator.h"

namespace vorn {
namespace {

constexpr int kBuffers = 10000;
constexpr size_t kLive = 1000;

struct Session {
  std::unique_ptr<VulkanInstance> instance;
  VulkanDevice* device = nullptr;
  std::vector<vk::DeviceSize> sizes;
  std::vector<vk::DeviceSize> alignments;  // for the runs without buffers
  std::vector<size_t> victims;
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
    // Log-uniform sizes from 64 bytes to 64 KiB, and which live buffer each step frees.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> exponent(6.0, 16.0);
    for (int i = 0; i < kBuffers; ++i) {
      s->sizes.push_back(static_cast<vk::DeviceSize>(std::exp2(exponent(random))));
      s->victims.push_back(random());
      s->alignments.push_back(vk::DeviceSize{4} << (random() % 7));  // 4 to 256
    }
    return s;
  }();
  return *session;
}

vk::BufferCreateInfo BufferInfo(vk::DeviceSize size) {
  return vk::BufferCreateInfo({}, size, vk::BufferUsageFlagBits::eVertexBuffer | vk::BufferUsageFlagBits::eTransferDst,
                              vk::SharingMode::eExclusive);
}

// Allocates every buffer, freeing a random one whenever more than kLive are alive, then frees the rest.
template <typename Create, typename Destroy>
void Churn(const Session& s, Create create, Destroy destroy) {
  using Entry = decltype(create(vk::DeviceSize{}));
  std::vector<Entry> live;
  live.reserve(kLive + 1);
  for (int i = 0; i < kBuffers; ++i) {
    live.push_back(create(s.sizes[i]));
    if (live.size() > kLive) {
      const size_t victim = s.victims[i] % live.size();
      destroy(live[victim]);
      live[victim] = live.back();
      live.pop_back();
    }
  }
  for (Entry& entry : live) destroy(entry);
}

void OurAllocator(const Session& s) {
  VulkanMemoryAllocator& allocator = s.device->Allocator();
  Churn(
      s,
      [&](vk::DeviceSize size) {
        std::pair<vk::Buffer, MemoryAllocation> entry;
        allocator.CreateBuffer(BufferInfo(size), VulkanMemoryAllocator::Usage::GpuOnly, {}, entry.first, entry.second);
        return entry;
      },
      [&](std::pair<vk::Buffer, MemoryAllocation>& entry) { allocator.DestroyBuffer(entry.first, entry.second); });
}

void AllocationPerBuffer(const Session& s) {
  const vk::Device device = s.device->Handle();
  Churn(
      s,
      [&](vk::DeviceSize size) {
        std::pair<vk::Buffer, vk::DeviceMemory> entry;
        const vk::BufferCreateInfo info = BufferInfo(size);
        (void)device.createBuffer(&info, nullptr, &entry.first);
        const vk::MemoryRequirements requirements = device.getBufferMemoryRequirements(entry.first);
        const uint32_t type = static_cast<uint32_t>(std::countr_zero(requirements.memoryTypeBits));
        const vk::MemoryAllocateInfo allocate(requirements.size, type);
        (void)device.allocateMemory(&allocate, nullptr, &entry.second);
        (void)device.bindBufferMemory(entry.first, entry.second, 0);
        return entry;
      },
      [&](std::pair<vk::Buffer, vk::DeviceMemory>& entry) {
        device.destroyBuffer(entry.first);
        device.freeMemory(entry.second);
      });
}

double Seconds(void (*run)(const Session&), const Session& s) {
  const auto start = std::chrono::steady_clock::now();
  run(s);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OurAllocator(benchmark::State& state) {
  const Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  for (auto _ : state) OurAllocator(s);
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

void BM_AllocationPerBuffer(benchmark::State& state) {
  const Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  for (auto _ : state) AllocationPerBuffer(s);
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

// Both ways in the same run, so the ratio is not skewed by a busy machine between two runs.
void BM_AllocatorSpeedup(benchmark::State& state) {
  const Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  double ours = 0, direct = 0;
  for (auto _ : state) {
    ours += Seconds(OurAllocator, s);
    direct += Seconds(AllocationPerBuffer, s);
  }
  state.counters["ours_ms"] = 1000.0 * ours / double(state.iterations());
  state.counters["per_buffer_ms"] = 1000.0 * direct / double(state.iterations());
  state.counters["speedup"] = direct / ours;
}

// The allocator's request path alone: memory type choice, pool lock and block bookkeeping, with the
// same sizes and order as above but no Vulkan buffer to create, bind or destroy.
void BM_AllocatorWithoutBuffers(benchmark::State& state) {
  const Session& s = Shared();
  if (!s.device) return state.SkipWithError("no Vulkan device");
  VulkanMemoryAllocator& allocator = s.device->Allocator();
  const uint32_t typeBits = (1u << s.device->Physical().memoryProperties.memoryTypeCount) - 1;
  for (auto _ : state) {
    size_t step = 0;  // Churn creates in step order
    Churn(
        s,
        [&](vk::DeviceSize size) {
          VulkanMemoryAllocator::Request request;
          request.requirements = vk::MemoryRequirements(size, s.alignments[step++], typeBits);
          MemoryAllocation allocation;
          if (allocator.Allocate(request, allocation) != vk::Result::eSuccess) state.SkipWithError("allocation failed");
          return allocation;  // Free ignores an empty record
        },
        [&](MemoryAllocation& allocation) { allocator.Free(allocation); });
  }
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

// One block's bookkeeping alone: 10,000 sub-ranges placed in and freed from a 256 MiB block.
void BM_BlockMetadata(benchmark::State& state) {
  const Session& s = Shared();
  MemoryBlockMetadata block(256ull << 20);
  for (auto _ : state) {
    size_t step = 0;  // Churn creates in step order
    Churn(
        s,
        [&](vk::DeviceSize size) {
          const std::optional<uint64_t> offset = block.Allocate(size, s.alignments[step++]);
          if (!offset) state.SkipWithError("block full");
          return offset.value_or(UINT64_MAX);
        },
        [&](uint64_t offset) {
          if (offset != UINT64_MAX) block.Free(offset);
        });
  }
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

BENCHMARK(BM_OurAllocator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocationPerBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocatorSpeedup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AllocatorWithoutBuffers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockMetadata)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorn
