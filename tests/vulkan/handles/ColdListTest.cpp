// The cold list: entries wait for the frame they were let go in to finish before reuse or destruction.
#include <gtest/gtest.h>

#include <memory>

#include "vulkan/handles/ColdList.h"

namespace vorn {
namespace {

struct Counted {
  Counted(int id, int& destroyed) : id(id), destroyed(destroyed) {}
  ~Counted() { ++destroyed; }
  int id;
  int& destroyed;
};

TEST(ColdListTest, OnlyEntriesOfFinishedFramesAreTakenOrDestroyed) {
  int destroyed = 0;
  FrameTimeline timeline;
  timeline.BeginFrame(10, 7);
  ColdList<Counted> list;
  list.Add(std::make_unique<Counted>(1, destroyed), 9);
  list.Add(std::make_unique<Counted>(2, destroyed), 7);
  list.Add(std::make_unique<Counted>(3, destroyed), 6);

  // Oldest finished first: entry 1 is younger than the last finished frame.
  std::unique_ptr<Counted> taken = list.TakeFirst(&timeline);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->id, 2);
  EXPECT_EQ(list.TakeFirst(&timeline, [](const Counted& c) { return c.id == 1; }), nullptr);

  list.DestroyFinished(&timeline);
  EXPECT_EQ(destroyed, 1);  // entry 3
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(list.Entries()[0].object->id, 1);

  timeline.BeginFrame(11, 9);
  list.DestroyFinished(&timeline);
  EXPECT_EQ(destroyed, 2);
  EXPECT_TRUE(list.Empty());

  // Without a timeline (no engine) nothing is in flight.
  list.Add(std::make_unique<Counted>(4, destroyed), 1000);
  EXPECT_NE(list.TakeFirst(nullptr), nullptr);
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
}  // namespace vorn
