// Frame-local image handles: null, stale and foreign handles never resolve.
#include <gtest/gtest.h>

#include "graph/FrameGraphImageTable.h"

namespace vorn {
namespace {

FrameGraphImageRecord Transient(uint32_t width) {
  FrameGraphImageRecord record;
  record.description.width = width;
  return record;
}

TEST(FrameGraphImageTableTest, HandlesResolveOnlyInTheTableAndFrameThatIssuedThem) {
  // The engine's three frame contexts each have a table and fill them alike every frame.
  FrameGraphImageTable first;
  FrameGraphImageTable second;
  const FrameGraphImage a0 = first.Insert(Transient(10));
  const FrameGraphImage a1 = first.Insert(Transient(20));
  const FrameGraphImage b0 = second.Insert(Transient(30));
  EXPECT_EQ(a0.index, 0u);
  EXPECT_EQ(a1.index, 1u);
  EXPECT_EQ(b0.index, 0u);
  ASSERT_NE(first.Find(a1), nullptr);
  EXPECT_EQ(first.Find(a1)->description.width, 20u);

  // Same slot, other table: a handle handed to the wrong frame's graph is caught.
  EXPECT_EQ(second.Find(a0), nullptr);
  EXPECT_EQ(first.Find(b0), nullptr);
  const FrameGraphImage unresolved[] = {FrameGraphImage{}, FrameGraphImage{0, a0.generation + 1000},
                                        FrameGraphImage{2, a0.generation}};
  for (const FrameGraphImage& image : unresolved) EXPECT_EQ(first.Find(image), nullptr);

  // Next frame: the same slots, in the same order, but a handle kept from the last frame is stale.
  first.Reset();
  EXPECT_EQ(first.Size(), 0u);
  EXPECT_EQ(first.Find(a0), nullptr);
  const FrameGraphImage next0 = first.Insert(Transient(40));
  const FrameGraphImage next1 = first.Insert(Transient(50));
  EXPECT_EQ(next0.index, 0u);
  EXPECT_EQ(next1.index, 1u);
  EXPECT_EQ(first.Find(a0), nullptr);
  EXPECT_EQ(first.Find(a1), nullptr);
  ASSERT_NE(first.Find(next1), nullptr);
  EXPECT_EQ(first.Find(next1)->description.width, 50u);
}

}  // namespace
}  // namespace vorn
