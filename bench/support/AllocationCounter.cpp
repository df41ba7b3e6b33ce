// The counting operator new and the counter that reads it.
#include "bench/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "vulkan/VulkanDevice.h"

namespace {
// Shared by every thread; relaxed ordering suffices because only the total is read, never used to
// order other memory.
std::atomic<uint64_t> heapAllocations{0};
}  // namespace

// Counts every call, failing ones included. A zero size is passed to malloc as 1 so a distinct
// non-null pointer comes back.
void* operator new(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Both forms free, as all memory from the operator new above came from malloc.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vorn::bench {

uint64_t HeapAllocations() { return heapAllocations.load(std::memory_order_relaxed); }

// Snapshots both counters; Report subtracts these.
AllocationCounter::AllocationCounter(const VulkanDevice& device, std::string unit)
    : device_(device),
      unit_(std::move(unit)),
      heap_(heapAllocations.load()),
      memory_(device.Allocator().DeviceMemoryAllocationCount()) {}

void AllocationCounter::Report(benchmark::State& state) const {
  const double iterations = static_cast<double>(state.iterations());
  // 120 new allocations over 40 iterations gives 3 per unit.
  state.counters["heapAllocs/" + unit_] = static_cast<double>(heapAllocations.load() - heap_) / iterations;
  state.counters["deviceAllocs/" + unit_] =
      static_cast<double>(device_.Allocator().DeviceMemoryAllocationCount() - memory_) / iterations;
}

}  // namespace vorn::bench
