// Counts heap (C++ new) and device-memory allocations made while a benchmark runs. Linking
// AllocationCounter.cpp replaces the program's operator new, so only benchmarks that report these
// counters link it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace vorn {
class VulkanDevice;
}

namespace vorn::bench {

// Heap allocations (operator new) made so far by every thread of the program.
uint64_t HeapAllocations();

class AllocationCounter {
 public:
  // unit names one iteration in the counter names, e.g. "iter" or "frame".
  AllocationCounter(const VulkanDevice& device, std::string unit);
  // Reports heapAllocs/<unit> and deviceAllocs/<unit> since construction, per iteration.
  void Report(benchmark::State& state) const;

 private:
  const VulkanDevice& device_;
  std::string unit_;
  uint64_t heap_;
  uint64_t memory_;
};

}  // namespace vorn::bench
