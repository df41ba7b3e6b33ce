// The generational slot map: stale handles, free-slot reuse order, swap-removal and collection walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "tests/vulkan/handles/HandleKinds.h"

namespace vorn {
namespace {

using namespace test;

using Table = HandleTable<std::string>;

std::unique_ptr<std::string> Make(const char* text) { return std::make_unique<std::string>(text); }

TEST(HandleTableTest, StaleHandleResolvesToNullAfterSlotReuse) {
  Table table;
  Handle old = table.Insert(Make("first"));
  ASSERT_NE(table.Lookup(old), nullptr);
  EXPECT_EQ(*table.Lookup(old), "first");
  std::unique_ptr<std::string> back = table.Erase(old);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, "first");
  // Once erased, the handle no longer resolves, even before anything reuses its slot.
  EXPECT_EQ(table.Lookup(old), nullptr) << "erased but not yet reused";

  Handle fresh = table.Insert(Make("second"));
  EXPECT_EQ(fresh.Index(), old.Index());
  // The reused slot gets a higher id, so the old handle with the same index no longer matches.
  EXPECT_GT(fresh.Id(), old.Id());
  EXPECT_EQ(table.Lookup(old), nullptr) << "same index, older generation";
  EXPECT_EQ(*table.Lookup(fresh), "second");
  // Erasing through a stale handle returns nothing and leaves "second" in place, so the size stays
  // 1.
  EXPECT_EQ(table.Erase(old), nullptr);
  EXPECT_EQ(table.Size(), 1u);
}

TEST(HandleTableTest, LookupRejectsWhatDoesNotResolve) {
  Table table;
  Handle live = table.Insert(Make("x"));
  Handle other = table.Insert(Make("y"));
  table.Erase(other);
  HandleTable<std::string> elsewhere;
  for (int i = 0; i < 5; ++i) elsewhere.Insert(Make("z"));
  // Five inserts take indices 0 to 4, so this handle's index 5 lies past the two slots of `table`.
  Handle outside = elsewhere.Insert(Make("far"));  // index 5: beyond this table's slots
  struct Case {
    const char* name;
    const Handle* handle;
  } cases[] = {{"invalid default", nullptr}, {"erased", &other}, {"index outside slots", &outside}};
  Handle invalid;
  // A null case pointer stands for a default-built handle.
  for (const Case& c : cases) EXPECT_EQ(table.Lookup(c.handle ? *c.handle : invalid), nullptr) << c.name;
  EXPECT_NE(table.Lookup(live), nullptr);
}

TEST(HandleTableTest, GrowsByOneAndReusesFreedSlotsInTheOrderFreed) {
  Table table;
  std::vector<Handle> handles;
  for (const char* text : {"a", "b", "c"}) {
    handles.push_back(table.Insert(Make(text)));
    EXPECT_EQ(table.SlotCount(), handles.size());
  }
  EXPECT_EQ(handles[0].Index(), 0u);
  EXPECT_EQ(handles[2].Index(), 2u);
  // Index 2 is freed before index 0.
  table.Erase(handles[2]);
  table.Erase(handles[0]);
  Handle first = table.Insert(Make("d"));
  Handle second = table.Insert(Make("e"));
  // Freed slots come back in the order they were freed: 2 first, then 0.
  EXPECT_EQ(first.Index(), 2u);
  EXPECT_EQ(second.Index(), 0u);
  EXPECT_EQ(table.SlotCount(), 3u);
  Handle grown = table.Insert(Make("f"));
  // No free slot is left, so the table grows by exactly one slot.
  EXPECT_EQ(grown.Index(), 3u);
  EXPECT_EQ(table.SlotCount(), 4u);
}

TEST(HandleTableTest, EraseMovesTheLastEntryIntoTheHole) {
  Table table;
  Handle a = table.Insert(Make("a"));
  Handle b = table.Insert(Make("b"));
  Handle c = table.Insert(Make("c"));
  // Erasing position 0 moves the last entry, "c", into it, and the size drops to 2.
  table.Erase(a);
  ASSERT_EQ(table.Size(), 2u);
  EXPECT_EQ(*table.ObjectAt(0), "c");
  EXPECT_TRUE(table.HandleAt(0) == c);
  // The moved entry's slot points at its new place.
  EXPECT_EQ(*table.Lookup(c), "c");
  EXPECT_EQ(*table.Lookup(b), "b");
  std::vector<std::string> forward, backward;
  for (const auto& entry : table.Entries()) forward.push_back(*entry.object);
  for (auto it = table.Entries().rbegin(); it != table.Entries().rend(); ++it) backward.push_back(*it->object);
  EXPECT_EQ(forward, (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(backward, (std::vector<std::string>{"b", "c"}));
}

// A collect walks from last to first and takes out every entry no outside handle refers to.
TEST(HandleTableTest, BackwardCollectFreesExactlyTheUnreferenced) {
  Table table;
  std::vector<Handle> kept;
  for (int i = 0; i < 10; ++i) {
    Handle h = table.Insert(std::make_unique<std::string>(std::to_string(i)));
    if (i % 3 == 0) kept.push_back(h);  // 0, 3, 6, 9 stay referenced; the rest are dropped here
  }
  std::vector<std::string> collected;
  // The walk goes from last to first, so any entry swapped into position i comes from the end and
  // has already been visited. Handles kept in `kept` count as references; the ones let go in the
  // loop above do not.
  for (size_t i = table.Size(); i-- > 0;)
    if (!table.IsReferencedAt(i)) collected.push_back(*table.EraseAt(i));
  std::sort(collected.begin(), collected.end());
  // Of ten entries, the four kept ones (0, 3, 6, 9) stay and the other six are collected.
  EXPECT_EQ(collected, (std::vector<std::string>{"1", "2", "4", "5", "7", "8"}));
  ASSERT_EQ(table.Size(), kept.size());
  for (const Handle& h : kept) EXPECT_NE(table.Lookup(h), nullptr);
}

// A forward walk that erases leaves the entry moved into the visited position for the next walk.
TEST(HandleTableTest, ForwardWalkDefersTheMovedEntry) {
  Table table;
  for (const char* text : {"a", "b", "c"}) table.Insert(Make(text));
  std::vector<std::string> erased;
  for (size_t i = 0; i < table.Size(); ++i)
    if (!table.IsReferencedAt(i)) erased.push_back(*table.EraseAt(i));
  EXPECT_EQ(erased, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(table.Size(), 1u);
  EXPECT_EQ(*table.ObjectAt(0), "c");
}

TEST(HandleTableTest, SlotExtrasAreClearedOnErase) {
  HandleTable<int, SoftHandle> table;
  int memory = 0;
  SoftHandle first = table.Insert(std::make_unique<int>(1), MappedRange{1048576, &memory});
  EXPECT_EQ(first.extra.size, 1048576u);
  table.Erase(first);
  SoftHandle plain = table.Insert(std::make_unique<int>(2));
  EXPECT_EQ(plain.Index(), first.Index());
  // A reused slot does not carry over the extra of the erased entry; an insert without one gives a
  // zero size and a null pointer.
  EXPECT_EQ(plain.extra.size, 0u);
  EXPECT_EQ(plain.extra.mapped, nullptr);
}

}  // namespace
}  // namespace vorn
