// The blackboard keeps the latest value of each type, apart from every other type.
#include <gtest/gtest.h>

#include "graph/FrameBlackboard.h"
#include "graph/FrameGraphImage.h"
#include "graph/OutputSetup.h"

namespace vorn {
namespace {

// A value larger than any single small value the tests set, so repeated sets push the board past
// its inline bytes.
struct Big {
  std::array<uint8_t, 3000> bytes;
};

TEST(FrameBlackboardTest, KeepsTheLatestValueOfEachTypeApart) {
  FrameBlackboard board;
  int allocatorStandIn = 7;
  // A type that was never set reads back as an empty optional.
  EXPECT_FALSE(board.Get<FrameGraphImage>().has_value());

  // The explicit type argument makes int* the key, so the value is read back under int* and no
  // other type.
  board.Set<int*>(&allocatorStandIn);
  board.Set(FrameGraphImage{3, 1});
  OutputSetup setup;
  ASSERT_TRUE(setup.Add(OutputIdentifier{5, 9}, 640, 480, FrameGraphImage{1, 1}));
  board.Set(setup);
  // A second set of the same type replaces the first; the assertion below sees {4, 2}, not {3, 1}.
  board.Set(FrameGraphImage{4, 2});  // a later pass publishes its own image

  EXPECT_EQ(board.Get<int*>(), &allocatorStandIn);
  EXPECT_EQ(board.Get<FrameGraphImage>(), (FrameGraphImage{4, 2}));
  const std::optional<OutputSetup> read = board.Get<OutputSetup>();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->count, 1u);
  EXPECT_EQ(read->entries[0].output, (OutputIdentifier{5, 9}));
  EXPECT_EQ(read->entries[0].width, 640u);
  EXPECT_EQ(read->entries[0].image, (FrameGraphImage{1, 1}));
  // double was never set, so reading it gives nothing even though other types are present.
  EXPECT_FALSE(board.Get<double>().has_value());

  // Reset drops every value and brings the used byte count back to zero.
  board.Reset();
  EXPECT_FALSE(board.Get<int*>().has_value());
  EXPECT_FALSE(board.Get<FrameGraphImage>().has_value());
  EXPECT_EQ(board.UsedBytes(), 0u);
}

TEST(FrameBlackboardTest, ValuesSurviveOutgrowingTheInlineBytes) {
  FrameBlackboard board;
  board.Set(FrameGraphImage{1, 11});
  // Eight sets of a 3000-byte value under the same type, made after FrameGraphImage was stored.
  for (uint8_t round = 0; round < 8; ++round) {
    Big big;
    big.bytes.fill(round);
    board.Set(big);
  }
  // The board has grown past its inline bytes, yet the FrameGraphImage stored before the growth
  // still reads back intact.
  EXPECT_GT(board.UsedBytes(), FrameBlackboard::kInlineBytes);
  EXPECT_EQ(board.Get<FrameGraphImage>(), (FrameGraphImage{1, 11}));
  const std::optional<Big> last = board.Get<Big>();
  ASSERT_TRUE(last.has_value());
  // The last round filled every byte with 7, so the latest of the eight sets is the one kept.
  EXPECT_EQ(last->bytes.front(), 7);
  EXPECT_EQ(last->bytes.back(), 7);

  // After a reset the inline bytes are used again and old values are gone.
  board.Reset();
  // After Reset a new value is readable, and Big, set before the reset, is gone.
  board.Set(FrameGraphImage{2, 22});
  EXPECT_EQ(board.Get<FrameGraphImage>(), (FrameGraphImage{2, 22}));
  EXPECT_FALSE(board.Get<Big>().has_value());
}

}  // namespace
}  // namespace vorn
