// Frame-local image handles: generations start at 1, stale and null handles never resolve.
#include <gtest/gtest.h>

#include "graph/FrameGraphImageTable.h"

namespace vorn {
namespace {

TEST(FrameGraphImageTableTest, HandlesResolveOnlyWithinTheirFrame) {
  FrameGraphImageTable table;
  FrameGraphImageRecord transient;
  transient.description.width = 10;
  const FrameGraphImage first = table.Insert(transient);
  transient.description.width = 20;
  const FrameGraphImage second = table.Insert(transient);
  EXPECT_EQ(first, (FrameGraphImage{0, 1}));
  EXPECT_EQ(second, (FrameGraphImage{1, 1}));
  ASSERT_NE(table.Find(second), nullptr);
  EXPECT_EQ(table.Find(second)->description.width, 20u);

  const FrameGraphImage unresolved[] = {FrameGraphImage{}, FrameGraphImage{0, 2}, FrameGraphImage{2, 1}};
  for (const FrameGraphImage& image : unresolved) EXPECT_EQ(table.Find(image), nullptr);

  table.Reset();
  EXPECT_EQ(table.Find(first), nullptr);
  EXPECT_EQ(table.Find(second), nullptr);
  EXPECT_EQ(table.Size(), 0u);
  // The next frame starts counting again.
  EXPECT_EQ(table.Insert(transient), (FrameGraphImage{0, 1}));
}

}  // namespace
}  // namespace vorn
