// The frame's output list holds at most 51 outputs.
#include <gtest/gtest.h>

#include "GraphTestSupport.h"
#include "graph/OutputSetup.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

TEST(OutputSetupTest, HoldsFiftyOneOutputsAndRefusesTheNext) {
  LogCapture log;
  OutputSetup setup;
  // Keys and sizes grow with i, so the last entry (i = 50) is unique: identifier {50, 51}, width
  // 150, image {50, 1}.
  for (uint64_t i = 0; i < OutputSetup::kMaxOutputs; ++i) {
    ASSERT_TRUE(setup.Add(OutputIdentifier{i, i + 1}, 100 + static_cast<uint32_t>(i), 50, FrameGraphImage{i, 1}));
  }
  EXPECT_EQ(setup.count, 51u);
  EXPECT_FALSE(log.ContainsText(LogError, "OutputSetup is full"));

  // A 52nd Add fails, keeps the count at 51, and logs an error.
  EXPECT_FALSE(setup.Add(OutputIdentifier{99, 1}, 10, 10, FrameGraphImage{99, 1}));
  EXPECT_EQ(setup.count, 51u);
  EXPECT_TRUE(log.Contains(LogError, "OutputSetup is full, output not registered."));

  const OutputSetup::Entry* last = setup.Find(OutputIdentifier{50, 51});
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->width, 150u);
  EXPECT_EQ(last->image, (FrameGraphImage{50, 1}));
  EXPECT_EQ(setup.Find(OutputIdentifier{99, 1}), nullptr);
}

}  // namespace
}  // namespace vorn
