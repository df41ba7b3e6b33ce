// Handles: counting through copies, moves and assignments (also across threads), kinds kept apart, hashing.
#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "vulkan/handles/HandleTable.h"
#include "vulkan/handles/TransferHandle.h"
#include "tests/vulkan/handles/HandleKinds.h"

namespace vorn {
namespace {

using namespace test;

static_assert(!std::is_convertible_v<VertexHandle, ImageHandle>, "kinds must not mix");
static_assert(!std::is_constructible_v<ImageHandle, VertexHandle>, "kinds must not mix");
static_assert(!std::is_constructible_v<StagingHandle, SoftHandle>, "kinds must not mix");
static_assert(std::is_constructible_v<ImageHandle, Handle>, "the table's plain handle becomes a typed one");
static_assert(!std::is_convertible_v<Handle, ImageHandle>, "only explicitly");
static_assert(std::is_nothrow_move_constructible_v<Handle> && std::is_nothrow_move_constructible_v<StagingHandle>);

// One table entry and the handle given out for it, as a manager would hold them.
struct Issued {
  HandleTable<int> table;
  Handle handle = table.Insert(std::make_unique<int>(7));
};

TEST(HandleTest, DefaultIsInvalidWithItsOwnCount) {
  Handle a;
  EXPECT_FALSE(a.IsValid());
  EXPECT_EQ(a.Index(), 0u);
  EXPECT_EQ(a.Id(), 0u);
  EXPECT_EQ(a.UseCount(), 1);
  Handle b(a);
  EXPECT_EQ(a.UseCount(), 2);
  EXPECT_EQ(b.UseCount(), 2);
}

TEST(HandleTest, CopiesShareOneCounterAndDestructionDropsIt) {
  Issued issued;
  EXPECT_TRUE(issued.handle.IsValid());
  EXPECT_EQ(issued.handle.UseCount(), 2);  // the table's own handle and this one
  {
    Handle copy(issued.handle);
    Handle assigned;
    assigned = copy;
    EXPECT_EQ(issued.handle.UseCount(), 4);
    EXPECT_TRUE(assigned == issued.handle);
  }
  EXPECT_EQ(issued.handle.UseCount(), 2);
}

TEST(HandleTest, MovedFromIsInvalidAndKeepsNothingAlive) {
  Issued issued;
  Handle target(std::move(issued.handle));
  EXPECT_FALSE(issued.handle.IsValid());
  EXPECT_EQ(issued.handle.Index(), 0u);
  EXPECT_EQ(issued.handle.UseCount(), 1);
  EXPECT_EQ(target.UseCount(), 2);
  EXPECT_TRUE(issued.table.IsReferencedAt(0));

  Handle other = issued.table.Insert(std::make_unique<int>(8));
  other = std::move(target);  // drops the second entry's reference, takes the first's
  EXPECT_FALSE(target.IsValid());
  EXPECT_FALSE(issued.table.IsReferencedAt(1));
  EXPECT_TRUE(issued.table.IsReferencedAt(0));
  other = Handle();
  EXPECT_FALSE(issued.table.IsReferencedAt(0)) << "the moved-from handle still counts";
}

TEST(HandleTest, SelfAssignmentKeepsTheCount) {
  Issued issued;
  Handle& alias = issued.handle;
  issued.handle = alias;
  EXPECT_EQ(issued.handle.UseCount(), 2);
  EXPECT_TRUE(issued.handle.IsValid());
  issued.handle = std::move(alias);
  EXPECT_EQ(issued.handle.UseCount(), 2);
  EXPECT_TRUE(issued.handle.IsValid());

  // A handle that holds the last reference to its counter, assigned to itself, must not free it.
  Handle sole;
  { Handle temporary(sole); }
  Handle& soleAlias = sole;
  sole = soleAlias;
  EXPECT_EQ(sole.UseCount(), 1);
  Handle copy(sole);
  EXPECT_EQ(sole.UseCount(), 2);
}

TEST(HandleTest, CopyAssignmentMovesTheReference) {
  Issued issued;
  Handle second = issued.table.Insert(std::make_unique<int>(9));
  Handle holder(issued.handle);
  EXPECT_EQ(issued.handle.UseCount(), 3);
  holder = second;
  EXPECT_EQ(issued.handle.UseCount(), 2);
  EXPECT_EQ(second.UseCount(), 3);
  EXPECT_TRUE(holder == second);
}

TEST(HandleTest, ExtendedHandlesCarryTheirValuesAndLoseThemWhenMoved) {
  HandleTable<int, StagingHandle> table;
  int bytes[4] = {};
  StagingHandle issued = table.Insert(std::make_unique<int>(1), MappedRange{16, bytes});
  StagingHandle copy = issued;
  EXPECT_EQ(copy.extra.size, 16u);
  EXPECT_EQ(copy.extra.mapped, bytes);
  EXPECT_EQ(table.HandleAt(0).extra.size, 16u);
  StagingHandle moved(std::move(copy));
  EXPECT_EQ(moved.extra.size, 16u);
  EXPECT_FALSE(copy.IsValid());
  EXPECT_EQ(copy.extra.size, 0u);
  EXPECT_EQ(copy.extra.mapped, nullptr);
  EXPECT_EQ(issued.UseCount(), 3);
}

TEST(HandleTest, TransferHandleReleasesBothHandles) {
  Issued transfers;
  HandleTable<int> images;
  ImageHandle image(images.Insert(std::make_unique<int>(2)));
  {
    TransferHandle<ImageHandle> transfer(transfers.handle, image);
    TransferHandle<ImageHandle> copy = transfer;
    EXPECT_EQ(transfers.handle.UseCount(), 4);
    EXPECT_EQ(image.UseCount(), 4);
    EXPECT_TRUE(copy.resource == image);
  }
  EXPECT_EQ(transfers.handle.UseCount(), 2);
  EXPECT_EQ(image.UseCount(), 2);
}

TEST(HandleTest, HashIsFnv1aOfIndexCombinedWithFnv1aOfId) {
  // Computed by hand from the 64-bit FNV-1a offset basis and prime.
  EXPECT_EQ(HashFnv1a64(0), 0xa8c7f832281a39c5ull);
  struct Case {
    uint64_t index;
    uint64_t id;
    uint64_t expected;
  } cases[] = {
      {0, 0, 0xac3ffac3ca034ca3ull},
      {1, 2, 0xf5b02dd798c1500aull},
      {3, 7, 0xa9ba9ee13b5381ddull},
  };
  for (const Case& c : cases) EXPECT_EQ(HashHandle(c.index, c.id), c.expected) << c.index << "/" << c.id;

  HandleTable<int> table;
  table.Insert(std::make_unique<int>(0));
  ImageHandle image(table.Insert(std::make_unique<int>(1)));
  EXPECT_EQ(std::hash<ImageHandle>{}(image), HashHandle(1, 1));
  std::unordered_map<ImageHandle, int> byHandle;
  byHandle[image] = 5;
  ImageHandle same(image);
  EXPECT_EQ(byHandle.at(same), 5);
}

// Two threads copy, assign and drop copies of one handle at once; the shared count must come back exact.
TEST(HandleTest, ConcurrentCopiesAndDropsKeepTheCountExact) {
  Issued issued;
  auto churn = [&] {
    std::vector<Handle> copies(8);
    for (int i = 0; i < 200000; ++i) {
      Handle& slot = copies[i % copies.size()];
      if (i % 3 == 0)
        slot = issued.handle;
      else if (i % 3 == 1)
        slot = Handle(issued.handle);
      else
        slot = Handle();
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
  EXPECT_EQ(issued.handle.UseCount(), 2);
}

// Handles that were never copied get their counter on first copy; two threads racing to copy the same
// ones must end up sharing one counter per handle.
TEST(HandleTest, ConcurrentFirstCopiesShareOneCounter) {
  std::vector<Handle> originals(5000);
  std::vector<Handle> copiesA, copiesB;
  copiesA.reserve(originals.size());
  copiesB.reserve(originals.size());
  std::thread a([&] {
    for (const Handle& h : originals) copiesA.emplace_back(h);
  });
  std::thread b([&] {
    for (const Handle& h : originals) copiesB.emplace_back(h);
  });
  a.join();
  b.join();
  for (size_t i = 0; i < originals.size(); ++i) ASSERT_EQ(originals[i].UseCount(), 3) << i;
  copiesA.clear();
  for (size_t i = 0; i < originals.size(); ++i) ASSERT_EQ(originals[i].UseCount(), 2) << i;
}

}  // namespace
}  // namespace vorn
