// Queue submission with and without fences and semaphores, and the wrappers' flag texts.
#include <gtest/gtest.h>

#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {
namespace {

// No members of its own; tests use VulkanFixture's device and log.
class QueueTest : public VulkanFixture {};

TEST_F(QueueTest, SemaphoreChainsTwoBatchesAndOnlyTheLastHasAFence) {
  VulkanQueue* queue = Device().Queue(*Device().Physical().graphicsFamily);
  ASSERT_NE(queue, nullptr);
  // An index equal to QueueCount is one past the last queue, so no queue is returned.
  EXPECT_EQ(Device().Queue(static_cast<uint32_t>(Device().QueueCount())), nullptr);
  auto pool = VulkanCommandPool::Create(Device(), *queue, true);
  ASSERT_NE(pool, nullptr);
  auto first = VulkanCommandBuffer::Allocate(*pool);
  auto second = VulkanCommandBuffer::Allocate(*pool);
  auto semaphore = VulkanSemaphore::Create(Device());
  auto fence = VulkanFence::Create(Device());
  ASSERT_TRUE(first && second && semaphore && fence);
  // The buffers are recorded but empty; only the submission order and signalling are under test.
  for (auto* commands : {first.get(), second.get()}) {
    ASSERT_TRUE(commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    ASSERT_TRUE(commands->End());
  }
  SubmitDescription signal;
  signal.commandBuffer = first.get();
  signal.signalSemaphore = semaphore.get();
  // The first batch only signals the semaphore and has no fence.
  ASSERT_TRUE(queue->Submit(signal));
  SubmitDescription wait;
  wait.commandBuffer = second.get();
  wait.waitSemaphore = semaphore.get();
  // The second batch waits on that semaphore, so its fence signalling implies that both batches
  // ran.
  wait.waitStages = vk::PipelineStageFlagBits::eAllCommands;
  wait.fence = fence.get();
  ASSERT_TRUE(queue->Submit(wait));
  EXPECT_TRUE(fence->Wait());
  EXPECT_EQ(Device().Handle().getFenceStatus(fence->Handle()), vk::Result::eSuccess);
  EXPECT_TRUE(fence->Reset());
  // After a reset the fence reads as not ready until it is signalled again.
  EXPECT_EQ(Device().Handle().getFenceStatus(fence->Handle()), vk::Result::eNotReady);
  // The queue lock is re-entrant: a holder may submit again.
  ScopedLock lock(queue->Lock());
  SubmitDescription empty;
  empty.fence = fence.get();
  // A submission with no command buffer still signals its fence.
  EXPECT_TRUE(queue->Submit(empty));
  EXPECT_TRUE(fence->Wait());
}

TEST(VulkanFlagTextTest, FlagTextsUseVulkanHppNames) {
  using P = vk::CommandPoolCreateFlagBits;
  EXPECT_EQ(vk::to_string(vk::CommandPoolCreateFlags(P::eTransient | P::eResetCommandBuffer)),
            "{ Transient | ResetCommandBuffer }");
  // Empty flag sets print as "{}".
  EXPECT_EQ(vk::to_string(vk::FenceCreateFlags()), "{}");
  EXPECT_EQ(vk::to_string(vk::QueueFlags(vk::QueueFlagBits::eGraphics | vk::QueueFlagBits::eTransfer)),
            "{ Graphics | Transfer }");
  EXPECT_EQ(vk::to_string(vk::DescriptorPoolCreateFlags()), "{}");
}

}  // namespace
}  // namespace vorn
