// The sync manager: semaphores and fences live while a handle outside the manager refers to them and go
// at the next collection after the last one is dropped; registration of semaphores made elsewhere.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/managers/SyncManager.h"
#include "tests/support/ManagerFixture.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"

namespace vorn {
namespace {

class SyncManagerTest : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    manager_ = SyncManager::Create(Device(), bins_);
  }
  void DestroyManagers() override { manager_.reset(); }

  std::string Counts(size_t fences, size_t semaphores) const {
    return "Managed Fences: " + std::to_string(fences) + "\nManaged Semaphores: " + std::to_string(semaphores);
  }

  std::unique_ptr<SyncManager> manager_;
};

TEST_F(SyncManagerTest, UnheldSemaphoresAndFencesGoAtCollectWhileHeldOnesStay) {
  EXPECT_TRUE(bins_.Contains(*manager_));
  EXPECT_EQ(manager_->Statistics(), Counts(0, 0));
  SemaphoreHandle kept = manager_->CreateSemaphore();
  SemaphoreHandle dropped = manager_->CreateSemaphore();
  // Only a copy of this one survives: any copy keeps it.
  SemaphoreHandle copy;
  {
    SemaphoreHandle original = manager_->CreateSemaphore();
    copy = original;
  }
  SemaphoreHandle registered = manager_->RegisterSemaphore(VulkanSemaphore::Create(Device()));
  FenceHandle fence = manager_->CreateFence();
  FenceHandle droppedFence = manager_->CreateFence();
  for (const Handle* handle :
       std::initializer_list<const Handle*>{&kept, &dropped, &copy, &registered, &fence, &droppedFence})
    ASSERT_TRUE(handle->IsValid());
  EXPECT_EQ(manager_->Statistics(), Counts(2, 4));
  EXPECT_NE(manager_->GetFence(fence), nullptr);

  const SemaphoreHandle stale = dropped;
  const FenceHandle staleFence = droppedFence;
  // Collecting while every handle is held changes nothing.
  manager_->Collect();
  EXPECT_EQ(manager_->Statistics(), Counts(2, 4));

  dropped = SemaphoreHandle();
  droppedFence = FenceHandle();
  registered = SemaphoreHandle();
  // `stale` and `staleFence` are outside handles too: they keep theirs alive.
  manager_->Collect();
  EXPECT_EQ(manager_->Statistics(), Counts(2, 3));
  EXPECT_NE(manager_->GetSemaphore(stale), nullptr);
  EXPECT_NE(manager_->GetFence(staleFence), nullptr);
}

TEST_F(SyncManagerTest, DroppedHandlesResolveToNothingAfterCollect) {
  SemaphoreHandle kept = manager_->CreateSemaphore();
  SemaphoreHandle dropped = manager_->CreateSemaphore();
  FenceHandle droppedFence = manager_->CreateFence();
  const vk::Semaphore keptObject = manager_->GetSemaphore(kept)->Handle();
  // What a holder of an old handle looks like: same slot and generation, not a copy of the manager's.
  const auto staleSemaphore = HandleLike<SemaphoreHandle>(dropped.Index(), dropped.Id());
  const auto staleFence = HandleLike<FenceHandle>(droppedFence.Index(), droppedFence.Id());
  EXPECT_NE(manager_->GetSemaphore(staleSemaphore), nullptr);
  dropped = SemaphoreHandle();
  droppedFence = FenceHandle();
  bins_.CollectAll();
  EXPECT_EQ(manager_->Statistics(), Counts(0, 1));
  EXPECT_EQ(manager_->GetSemaphore(staleSemaphore), nullptr);
  EXPECT_EQ(manager_->GetFence(staleFence), nullptr);
  ASSERT_NE(manager_->GetSemaphore(kept), nullptr);
  EXPECT_EQ(manager_->GetSemaphore(kept)->Handle(), keptObject);
  // A new semaphore in the freed slot is not reached through the old handle.
  SemaphoreHandle reused = manager_->CreateSemaphore();
  EXPECT_EQ(reused.Index(), staleSemaphore.Index());
  EXPECT_EQ(manager_->GetSemaphore(staleSemaphore), nullptr);
  EXPECT_NE(manager_->GetSemaphore(reused), nullptr);
  EXPECT_EQ(manager_->GetSemaphore(SemaphoreHandle()), nullptr);
}

TEST_F(SyncManagerTest, RegisteringAnEmptySemaphoreWarnsOnceAndGivesAnInvalidHandle) {
  log_.Clear();
  const SemaphoreHandle handle = manager_->RegisterSemaphore(nullptr);
  EXPECT_FALSE(handle.IsValid());
  EXPECT_EQ(log_.Messages(LogWarning),
            std::vector<std::string>{"Trying to register empty semaphore wrapper, returning invalid handle."});
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_NE(log_.Lines()[0].find("WARN: "), std::string::npos) << log_.Lines()[0];
  EXPECT_EQ(manager_->Statistics(), Counts(0, 0));

  // A semaphore made elsewhere is owned from now on and reached through its handle.
  std::unique_ptr<VulkanSemaphore> made = VulkanSemaphore::Create(Device());
  ASSERT_NE(made, nullptr);
  const vk::Semaphore object = made->Handle();
  const SemaphoreHandle registered = manager_->RegisterSemaphore(std::move(made));
  ASSERT_TRUE(registered.IsValid());
  ASSERT_NE(manager_->GetSemaphore(registered), nullptr);
  EXPECT_EQ(manager_->GetSemaphore(registered)->Handle(), object);
}

// A semaphore signalled by one submission and waited on by the next, all by handle; the referee checks that
// nothing is destroyed while the GPU still uses it.
TEST_F(SyncManagerTest, HeldSemaphoreOrdersTwoSubmissions) {
  const VulkanPhysicalDevice& physical = Device().Physical();
  ASSERT_TRUE(physical.graphicsFamily);
  VulkanQueue* queue = Device().Queue(*physical.graphicsFamily);
  ASSERT_NE(queue, nullptr);
  auto pool = VulkanCommandPool::Create(Device(), *queue, false);
  ASSERT_NE(pool, nullptr);
  auto first = VulkanCommandBuffer::Allocate(*pool);
  auto second = VulkanCommandBuffer::Allocate(*pool);
  ASSERT_TRUE(first && second);
  for (auto* buffer : {first.get(), second.get()}) ASSERT_TRUE(buffer->Begin({}) && buffer->End());
  auto done = VulkanFence::Create(Device());
  ASSERT_NE(done, nullptr);
  {
    const SemaphoreHandle between = manager_->CreateSemaphore();
    ASSERT_TRUE(queue->Submit(SubmitDescription{first.get(), nullptr, {}, manager_->GetSemaphore(between), nullptr}));
    ASSERT_TRUE(queue->Submit(SubmitDescription{second.get(), manager_->GetSemaphore(between),
                                                vk::PipelineStageFlagBits::eAllCommands, nullptr, done.get()}));
    // Held across the GPU work: a collection now must leave it alone.
    manager_->Collect();
    EXPECT_EQ(manager_->SemaphoreCount(), 1u);
    ASSERT_TRUE(done->Wait());
  }
  manager_->Collect();
  EXPECT_EQ(manager_->SemaphoreCount(), 0u);
}

TEST_F(SyncManagerTest, HandlesDroppedOnAnotherThreadDuringCollect) {
  constexpr size_t kCount = 64;
  std::vector<SemaphoreHandle> dropped, kept;
  for (size_t i = 0; i < kCount; ++i) {
    dropped.push_back(manager_->CreateSemaphore());
    kept.push_back(manager_->CreateSemaphore());
  }
  std::atomic<bool> done{false};
  std::thread dropper([&] {
    for (size_t i = 0; i < kCount; ++i) {
      SemaphoreHandle copy = kept[i];
      dropped[i] = SemaphoreHandle();
      std::this_thread::yield();
    }
    done = true;
  });
  while (!done) manager_->Collect();
  dropper.join();
  manager_->Collect();
  for (const SemaphoreHandle& handle : kept) EXPECT_NE(manager_->GetSemaphore(handle), nullptr);
  EXPECT_EQ(manager_->Statistics(), Counts(0, kCount));
}

TEST_F(SyncManagerTest, DestroyingTheManagerLeavesTheBinsAndDestroysHeldObjects) {
  SemaphoreHandle held = manager_->CreateSemaphore();
  FenceHandle fence = manager_->CreateFence();
  manager_.reset();
  EXPECT_EQ(bins_.Size(), 0u);
  // The referee reports any semaphore or fence left behind when the device goes.
}

}  // namespace
}  // namespace vorn
