// The memory allocator: range bookkeeping, flush ranges, type choice, block sharing and statistics
// under two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "tests/support/VulkanFixture.h"
#include "vulkan/MemoryBlockMetadata.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanMemoryAllocator.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

using Allocator = VulkanMemoryAllocator;

// In a 1024-byte block, a takes [0, 100). b must start on a 256 boundary, so it lands at 256 and
// leaves [100, 256) as padding. c's 24 bytes fit that 156-byte gap more closely than the 668-byte
// tail.
TEST(MemoryBlockMetadataTest, AlignsSplitsAndMergesBack) {
  MemoryBlockMetadata block(1024);
  const std::optional<uint64_t> a = block.Allocate(100, 1);
  const std::optional<uint64_t> b = block.Allocate(100, 256);
  const std::optional<uint64_t> c = block.Allocate(24, 4);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, 0u);
  EXPECT_EQ(*b % 256, 0u);
  // Best fit puts the small one into the padding in front of the aligned range.
  EXPECT_EQ(*c, 100u);
  // Fails even though 700 bytes are free, because no single free range is 1024 bytes long.
  EXPECT_FALSE(block.Allocate(1024, 1).has_value());
  MemoryStatistics statistics;
  block.AddTo(statistics);
  statistics.Finish();
  EXPECT_EQ(statistics.blockCount, 1u);
  EXPECT_EQ(statistics.allocationCount, 3u);
  // 100 + 100 + 24. The alignment padding counts as unused.
  EXPECT_EQ(statistics.usedBytes, 224u);
  EXPECT_EQ(statistics.usedBytes + statistics.unusedBytes, 1024u);
  EXPECT_EQ(statistics.allocationSizeMin, 24u);
  EXPECT_EQ(statistics.allocationSizeMax, 100u);
  // 224 / 3, rounded down.
  EXPECT_EQ(statistics.allocationSizeAvg, 74u);
  // Freeing b joins the padding and the tail. Freeing c last joins a's range and the rest at once.
  block.Free(*b);
  block.Free(*a);
  block.Free(*c);
  EXPECT_TRUE(block.Empty());
  MemoryStatistics empty;
  block.AddTo(empty);
  empty.Finish();
  EXPECT_EQ(empty.unusedRangeCount, 1u);  // neighbours merged back into one range
  EXPECT_EQ(empty.unusedRangeSizeMax, 1024u);
  // With no allocations, the minimum and average come out as 0.
  EXPECT_EQ(empty.allocationSizeMin, 0u);
  EXPECT_EQ(empty.allocationSizeAvg, 0u);
  EXPECT_EQ(block.Allocate(1024, 1), 0u);
}

// AtomRange returns an offset and size in the memory. The requested range is moved to absolute
// offsets, widened outward to whole atoms and cut at the allocation's end. In the second case, 266
// to 366 becomes 256 to 384, a size of 128.
TEST(MemoryAllocatorTest, FlushRangesCoverWholeAtomsInsideTheAllocation) {
  struct Case {
    vk::DeviceSize allocationOffset, allocationSize, offset, size, atom;
    std::pair<vk::DeviceSize, vk::DeviceSize> expected;
  } cases[] = {
      {256, 512, 0, 1, 64, {256, 64}},
      {256, 512, 10, 100, 64, {256, 128}},
      {256, 512, 500, VK_WHOLE_SIZE, 64, {704, 64}},
      {256, 512, 0, VK_WHOLE_SIZE, 64, {256, 512}},
      {0, 100, 0, VK_WHOLE_SIZE, 64, {0, 100}},  // dedicated memory that ends off an atom
      {0, 100, 90, 50, 64, {64, 36}},            // size past the end is cut at the end
      {0, 4096, 4096, 16, 64, {4096, 0}},        // nothing left to flush
      {128, 256, 3, 5, 1, {131, 5}},
  };
  // In the third case, 756 to 768 starts at 704 (11 x 64). In the sixth, 90 to 140 is cut at 100
  // and starts at 64, which leaves 36.
  for (const Case& c : cases)
    EXPECT_EQ(Allocator::AtomRange(c.allocationOffset, c.allocationSize, c.offset, c.size, c.atom), c.expected)
        << c.allocationOffset << "+" << c.offset << " size " << c.size;
}

// Type 0 is device-local only, 1 is host-visible, 2 is host-visible and cached, and 3 is
// device-local and host-visible. The second MemoryType argument is the heap index.
TEST(MemoryAllocatorTest, MemoryTypeChoice) {
  using M = vk::MemoryPropertyFlagBits;
  vk::PhysicalDeviceMemoryProperties properties;
  properties.memoryTypeCount = 4;
  properties.memoryTypes[0] = vk::MemoryType(M::eDeviceLocal, 0);
  properties.memoryTypes[1] = vk::MemoryType(M::eHostVisible | M::eHostCoherent, 1);
  properties.memoryTypes[2] = vk::MemoryType(M::eHostVisible | M::eHostCoherent | M::eHostCached, 1);
  properties.memoryTypes[3] = vk::MemoryType(M::eDeviceLocal | M::eHostVisible | M::eHostCoherent, 0);
  struct Case {
    uint32_t typeBits;
    Allocator::Usage usage;
    vk::MemoryPropertyFlags required;
    std::optional<uint32_t> expected;
  } cases[] = {
      {0xF, Allocator::Usage::GpuOnly, {}, 0},
      {0xE, Allocator::Usage::GpuOnly, {}, 3},
      {0x6, Allocator::Usage::GpuOnly, {}, 1},
      {0xF, Allocator::Usage::CpuToGpu, {}, 3},
      {0xF, Allocator::Usage::CpuToGpu, M::eHostCached, 2},
      {0x1, Allocator::Usage::CpuToGpu, {}, std::nullopt},
      {0xB, Allocator::Usage::CpuToGpu, M::eHostCached, std::nullopt},
  };
  // typeBits masks the allowed types. 0xE drops type 0, so GpuOnly takes device-local type 3. 0x6
  // leaves no device-local type yet still yields 1. 0x1 has no host-visible type, so CpuToGpu
  // finds nothing. 0xB excludes the only cached type.
  for (const Case& c : cases)
    EXPECT_EQ(Allocator::FindMemoryType(properties, c.typeBits, c.usage, c.required), c.expected) << c.typeBits;
}

class MemoryAllocatorDeviceTest : public VulkanFixture {};

// 200 buffers of 256 to 1848 bytes, 210,400 bytes in all, must come from at most two new device
// memory allocations.
TEST_F(MemoryAllocatorDeviceTest, SmallBuffersShareDeviceMemory) {
  Allocator& allocator = Device().Allocator();
  const uint64_t before = allocator.DeviceMemoryAllocationCount();
  std::vector<std::unique_ptr<VulkanStagingBuffer>> buffers;
  for (int i = 0; i < 200; ++i) {
    buffers.push_back(VulkanStagingBuffer::Create(Device(), 256 + 8 * i));
    ASSERT_NE(buffers.back(), nullptr);
  }
  EXPECT_LE(allocator.DeviceMemoryAllocationCount() - before, 2u);
  std::vector<std::pair<uint8_t*, uint64_t>> ranges;
  for (const auto& buffer : buffers) {
    ASSERT_NE(buffer->Mapped(), nullptr);
    ranges.emplace_back(static_cast<uint8_t*>(buffer->Mapped()), buffer->Size());
  }
  // Sorting the mapped pointers and checking that each range ends before the next shows that no
  // two buffers share bytes.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].first + ranges[i - 1].second, ranges[i].first);
  const AllocatorStatistics statistics = allocator.Statistics();
  // Exactly 200 requires that no other allocation of this allocator is live at this point.
  EXPECT_EQ(statistics.total.allocationCount, 200u);
  buffers.clear();
  EXPECT_EQ(allocator.Statistics().total.allocationCount, 0u);
}

// The 4 KiB buffer is suballocated, while the 200 MiB buffer gets its own device memory.
TEST_F(MemoryAllocatorDeviceTest, LargeRequestsAndGranularityGetTheirOwnMemory) {
  Allocator& allocator = Device().Allocator();
  auto small = VulkanStagingBuffer::Create(Device(), 4096);
  auto large = VulkanStagingBuffer::Create(Device(), 200ull << 20);
  ASSERT_TRUE(small && large);
  EXPECT_FALSE(small->Allocation().dedicated);
  EXPECT_TRUE(large->Allocation().dedicated);
  EXPECT_NE(small->Memory(), large->Memory());
  ImageDescription description;
  description.width = 64;
  description.height = 64;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  auto image = VulkanImage::Create(Device(), description);
  ASSERT_NE(image, nullptr);
  // Optimal images and buffers never share a block where the granularity could make them clash.
  if (allocator.GetLimits().bufferImageGranularity > 1) {
    EXPECT_NE(image->Memory(), small->Memory());
  }
}

// Each thread keeps its live allocations in its own vector, so only the allocator is shared
// between them.
TEST_F(MemoryAllocatorDeviceTest, StatisticsStayConsistentUnderTwoThreads) {
  Allocator& allocator = Device().Allocator();
  // One bit per memory type, for example 0x7FF for 11 types, allows every type.
  const uint32_t typeBits = (1u << Device().Physical().memoryProperties.memoryTypeCount) - 1;
  std::vector<MemoryAllocation> live[2];
  auto work = [&](int thread) {
    std::mt19937 random(1234 + thread);
    std::vector<MemoryAllocation>& mine = live[thread];
    for (int step = 0; step < 3000; ++step) {
      // About one step in three frees a random live allocation.
      if (!mine.empty() && random() % 3 == 0) {
        const size_t victim = random() % mine.size();
        allocator.Free(mine[victim]);
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(victim));
        continue;
      }
      Allocator::Request request;
      const uint32_t pick = random() % 100;
      request.requirements.size =
          pick < 2 ? (8ull << 20) + random() % 4096 : 1 + random() % (pick < 20 ? 1 << 20 : 16384);
      request.dedicatedPreferred = pick == 99;
      // A power of two from 1 to 256.
      request.requirements.alignment = 1ull << (random() % 9);
      request.requirements.memoryTypeBits = typeBits;
      request.usage = random() % 2 ? Allocator::Usage::GpuOnly : Allocator::Usage::CpuToGpu;
      request.kind = random() % 2 ? Allocator::ResourceKind::Linear : Allocator::ResourceKind::Optimal;
      MemoryAllocation allocation;
      // An ASSERT here only returns from this call of work, not from the test.
      ASSERT_EQ(allocator.Allocate(request, allocation), vk::Result::eSuccess);
      EXPECT_EQ(allocation.offset % request.requirements.alignment, 0u);
      mine.push_back(allocation);
    }
  };
  // Seeds 1234 and 1235 fix each thread's sequence of requests, but not how the two threads
  // interleave.
  std::thread other(work, 1);
  work(0);
  other.join();

  std::vector<MemoryAllocation> all = live[0];
  all.insert(all.end(), live[1].begin(), live[1].end());
  uint64_t usedBytes = 0, smallest = UINT64_MAX, largest = 0;
  for (const MemoryAllocation& a : all) {
    usedBytes += a.size;
    smallest = std::min(smallest, a.size);
    largest = std::max(largest, a.size);
  }
  // Ordered by memory and then offset, so any overlap inside one device memory shows up between
  // neighbours.
  std::sort(all.begin(), all.end(), [](const MemoryAllocation& a, const MemoryAllocation& b) {
    return std::make_pair(VkDeviceMemory(a.memory), a.offset) < std::make_pair(VkDeviceMemory(b.memory), b.offset);
  });
  for (size_t i = 1; i < all.size(); ++i)
    if (all[i].memory == all[i - 1].memory) {
      ASSERT_LE(all[i - 1].offset + all[i - 1].size, all[i].offset);
    }

  const AllocatorStatistics statistics = allocator.Statistics();
  const MemoryStatistics& total = statistics.total;
  EXPECT_EQ(total.allocationCount, all.size());
  EXPECT_EQ(total.usedBytes, usedBytes);
  EXPECT_EQ(total.usedBytes + total.unusedBytes, total.blockBytes);
  EXPECT_EQ(total.allocationSizeMin, smallest);
  EXPECT_EQ(total.allocationSizeMax, largest);
  EXPECT_EQ(total.allocationSizeAvg, usedBytes / all.size());
  EXPECT_LE(total.unusedRangeSizeMin, total.unusedRangeSizeAvg);
  EXPECT_LE(total.unusedRangeSizeAvg, total.unusedRangeSizeMax);
  MemoryStatistics heaps, types;
  // Summing the per-heap and per-type figures must give the totals again.
  for (const MemoryStatistics& heap : statistics.memoryHeaps) heaps.Merge(heap);
  for (const MemoryStatistics& type : statistics.memoryTypes) types.Merge(type);
  EXPECT_EQ(heaps.allocationCount, total.allocationCount);
  EXPECT_EQ(types.blockBytes, total.blockBytes);
  EXPECT_EQ(heaps.unusedRangeCount, total.unusedRangeCount);
  // Far fewer device allocations than buffers.
  EXPECT_LT(total.blockCount, all.size() / 10);

  for (MemoryAllocation& a : all) allocator.Free(a);
  // After every allocation is freed, the size figures fall back to 0 and the blocks that remain
  // are wholly unused.
  const MemoryStatistics after = allocator.Statistics().total;
  EXPECT_EQ(after.allocationCount, 0u);
  EXPECT_EQ(after.usedBytes, 0u);
  EXPECT_EQ(after.allocationSizeMin, 0u);
  EXPECT_EQ(after.allocationSizeAvg, 0u);
  EXPECT_EQ(after.allocationSizeMax, 0u);
  EXPECT_EQ(after.unusedRangeCount, after.blockCount);  // kept empty blocks are one range each
  EXPECT_EQ(after.unusedBytes, after.blockBytes);
}

}  // namespace
}  // namespace vorn
