// One block's range bookkeeping: merging with neighbours, alignment padding, exact and near fits,
// reuse after fragmentation, and agreement with a byte map under random use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>

#include "vulkan/MemoryBlockMetadata.h"
#include "vulkan/MemoryOffsetIndex.h"

namespace vorn {
namespace {

MemoryStatistics StatisticsOf(const MemoryBlockMetadata& block) {
  MemoryStatistics statistics;
  block.AddTo(statistics);
  statistics.Finish();
  return statistics;
}

uint64_t Place(MemoryBlockMetadata& block, uint64_t size, uint64_t alignment = 1) {
  const std::optional<uint64_t> offset = block.Allocate(size, alignment);
  EXPECT_TRUE(offset.has_value()) << size << " aligned to " << alignment;
  return offset.value_or(UINT64_MAX);
}

TEST(MemoryBlockMetadataTest, FreedRangesMergeWithEitherOrBothNeighbours) {
  // Three ranges freed in every order: after each step the unused ranges are exactly the runs of
  // free bytes, so neighbours never stay split.
  std::array<int, 3> order = {0, 1, 2};
  do {
    MemoryBlockMetadata block(300);
    const uint64_t offsets[3] = {Place(block, 100), Place(block, 100), Place(block, 100)};
    ASSERT_EQ(offsets[0], 0u);
    ASSERT_EQ(offsets[2], 200u);
    bool freed[3] = {false, false, false};
    for (int victim : order) {
      block.Free(offsets[victim]);
      freed[victim] = true;
      uint32_t runs = 0;
      for (int i = 0; i < 3; ++i) runs += freed[i] && (i == 0 || !freed[i - 1]) ? 1 : 0;
      EXPECT_EQ(StatisticsOf(block).unusedRangeCount, runs) << order[0] << order[1] << order[2];
    }
    EXPECT_TRUE(block.Empty());
    EXPECT_EQ(block.Allocate(300, 1), 0u);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemoryBlockMetadataTest, AlignmentPaddingIsAnUnusedRangeThatLaterRangesFill) {
  MemoryBlockMetadata block(1024);
  EXPECT_EQ(Place(block, 1), 0u);
  EXPECT_EQ(Place(block, 64, 256), 256u);
  MemoryStatistics statistics = StatisticsOf(block);
  EXPECT_EQ(statistics.unusedRangeCount, 2u);  // [1, 256) and [320, 1024)
  EXPECT_EQ(statistics.unusedRangeSizeMin, 255u);
  EXPECT_EQ(statistics.usedBytes, 65u);
  // Fits the padding once aligned; the tail would fit too but the padding is the closer fit.
  EXPECT_EQ(Place(block, 240, 8), 8u);
  statistics = StatisticsOf(block);
  EXPECT_EQ(statistics.unusedRangeCount, 3u);  // [1, 8), [248, 256) and the tail
  EXPECT_EQ(statistics.usedBytes + statistics.unusedBytes, 1024u);
  block.Free(256);
  block.Free(8);
  block.Free(0);
  EXPECT_EQ(StatisticsOf(block).unusedRangeCount, 1u);
}

TEST(MemoryBlockMetadataTest, ExactFitsAndNearMisses) {
  {
    SCOPED_TRACE("the whole block");
    MemoryBlockMetadata block(1000);
    EXPECT_EQ(block.Allocate(1000, 1), 0u);
    EXPECT_FALSE(block.Allocate(1, 1).has_value());
    EXPECT_FALSE(MemoryBlockMetadata(1000).Allocate(1001, 1).has_value());
    EXPECT_FALSE(MemoryBlockMetadata(1000).Allocate(0, 1).has_value());
  }
  {
    SCOPED_TRACE("a hole of the same size beats splitting the large tail");
    MemoryBlockMetadata block(1 << 20);
    Place(block, 100);
    const uint64_t hole = Place(block, 101);
    Place(block, 100);
    block.Free(hole);
    EXPECT_EQ(block.Allocate(101, 1), hole);
    EXPECT_EQ(StatisticsOf(block).unusedRangeCount, 1u);
  }
  {
    SCOPED_TRACE("only the second of two equal ranges is aligned well enough");
    MemoryBlockMetadata block(4096);
    Place(block, 30);
    const uint64_t misaligned = Place(block, 1000);  // at 30
    Place(block, 58);
    const uint64_t aligned = Place(block, 1000);  // at 1088 = 17 * 64
    Place(block, 4096 - 2088);
    ASSERT_EQ(aligned % 64, 0u);
    block.Free(aligned);
    block.Free(misaligned);  // the last freed is looked at first
    EXPECT_EQ(block.Allocate(990, 64), aligned);
    EXPECT_FALSE(block.Allocate(990, 64).has_value());  // 34 bytes of padding leave 966
    EXPECT_EQ(block.Allocate(960, 64), 64u);
  }
}

TEST(MemoryBlockMetadataTest, HolesLeftByFragmentationAreReused) {
  MemoryBlockMetadata block(4096);
  std::vector<uint64_t> offsets;
  for (int i = 0; i < 64; ++i) offsets.push_back(Place(block, 64, 64));
  EXPECT_FALSE(block.Allocate(1, 1).has_value());
  for (size_t i = 0; i < offsets.size(); i += 2) block.Free(offsets[i]);
  EXPECT_EQ(StatisticsOf(block).unusedRangeCount, 32u);
  EXPECT_FALSE(block.Allocate(65, 1).has_value());  // 2 KiB free, but in 64-byte holes
  std::vector<uint64_t> refilled;
  for (int i = 0; i < 32; ++i) refilled.push_back(Place(block, 64, 64));
  std::sort(refilled.begin(), refilled.end());
  for (size_t i = 0; i < refilled.size(); ++i) EXPECT_EQ(refilled[i], offsets[2 * i]);
  for (size_t i = 1; i < offsets.size(); i += 2) block.Free(offsets[i]);
  for (uint64_t offset : refilled) block.Free(offset);
  EXPECT_TRUE(block.Empty());
  EXPECT_EQ(block.Allocate(4096, 4096), 0u);
}

// A byte map is the reference: every range lies in free bytes and is aligned, a refusal means no
// aligned run is long enough, and the figures match the map's used bytes and free runs.
TEST(MemoryBlockMetadataTest, AgreesWithAByteMapUnderRandomUse) {
  constexpr uint64_t kSize = 16384;
  MemoryBlockMetadata block(kSize);
  std::vector<bool> used(kSize, false);
  std::vector<std::pair<uint64_t, uint64_t>> live;  // offset, size
  std::mt19937 random(77);
  auto anyFit = [&](uint64_t size, uint64_t alignment) {
    for (uint64_t start = 0; start < kSize;) {
      if (used[start]) {
        ++start;
        continue;
      }
      uint64_t end = start;
      while (end < kSize && !used[end]) ++end;
      if ((start + alignment - 1) / alignment * alignment + size <= end) return true;
      start = end;
    }
    return false;
  };
  int refusals = 0;
  for (int step = 0; step < 6000; ++step) {
    if (!live.empty() && random() % 5 < 2) {
      const size_t victim = random() % live.size();
      block.Free(live[victim].first);
      std::fill_n(used.begin() + long(live[victim].first), live[victim].second, false);
      live[victim] = live.back();
      live.pop_back();
    } else {
      const uint64_t size = random() % 4 == 0 ? 64 : 1 + random() % 700;
      const uint64_t alignment = uint64_t{1} << (random() % 9);
      const std::optional<uint64_t> offset = block.Allocate(size, alignment);
      if (!offset) {
        ++refusals;
        ASSERT_FALSE(anyFit(size, alignment)) << "refused " << size << " aligned to " << alignment;
        continue;
      }
      ASSERT_EQ(*offset % alignment, 0u);
      ASSERT_LE(*offset + size, kSize);
      for (uint64_t i = *offset; i < *offset + size; ++i) ASSERT_FALSE(used[i]) << "byte " << i << " given twice";
      std::fill_n(used.begin() + long(*offset), size, true);
      live.emplace_back(*offset, size);
    }
    if (step % 50 == 0) {
      const MemoryStatistics statistics = StatisticsOf(block);
      uint64_t usedBytes = 0, runs = 0, longest = 0, run = 0;
      for (uint64_t i = 0; i < kSize; ++i) {
        usedBytes += used[i] ? 1 : 0;
        run = used[i] ? 0 : run + 1;
        runs += run == 1 ? 1 : 0;
        longest = std::max(longest, run);
      }
      ASSERT_EQ(statistics.allocationCount, live.size());
      ASSERT_EQ(statistics.usedBytes, usedBytes);
      ASSERT_EQ(statistics.unusedBytes, kSize - usedBytes);
      ASSERT_EQ(statistics.unusedRangeCount, runs);
      ASSERT_EQ(statistics.unusedRangeSizeMax, longest);
    }
  }
  EXPECT_GT(refusals, 0);  // the block ran full often enough for refusals to be checked
  for (const auto& [offset, size] : live) block.Free(offset);
  EXPECT_TRUE(block.Empty());
  EXPECT_EQ(StatisticsOf(block).unusedRangeCount, 1u);
}

TEST(MemoryOffsetIndexTest, TakesBackEveryEntryInAnyOrder) {
  MemoryOffsetIndex index;
  std::vector<uint64_t> offsets;
  // Multiples of large powers of two, as aligned ranges are, plus odd ones.
  for (uint64_t i = 0; i < 3000; ++i) offsets.push_back(i % 3 == 0 ? i * 7 + 1 : i << 16);
  for (size_t i = 0; i < offsets.size(); ++i) index.Insert(offsets[i], static_cast<uint32_t>(i));
  EXPECT_EQ(index.Count(), offsets.size());
  std::vector<size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    ASSERT_EQ(index.Take(offsets[i]), i);
    ASSERT_EQ(index.Take(offsets[i]), MemoryOffsetIndex::kMissing);
    // Entries that moved to close the gap are still found.
    if (k + 1 < order.size()) {
      const size_t j = order[k + 1 + (k * 31) % (order.size() - k - 1)];
      const uint32_t node = index.Take(offsets[j]);
      ASSERT_EQ(node, j);
      index.Insert(offsets[j], node);
    }
  }
  EXPECT_EQ(index.Count(), 0u);
}

}  // namespace
}  // namespace vorn
