// Resources a running frame uses without holding a handle: a pass's own submission (as the OpenGL
// interop pass converts its inputs) waits on a semaphore or writes an image, and the pass lets go of it
// the next frame. Collection, and a reclamation step from another thread, must not destroy or hand out
// the object while that frame may still run; the validation referee sees any such use.
#include <gtest/gtest.h>

#include <thread>

#include "engine/managers/ImageManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "tests/framework/engine/EngineTestSupport.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {
namespace {

using test::kColourStage;
using test::kGreen;
using test::LambdaPass;
using test::LambdaStrategy;

enum class Kind { Semaphore, Image };

struct InFlightCase {
  const char* name;
  Kind kind;
};

class InFlightResourceTest : public test::EngineFixture, public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(InFlightResourceTest, IsNeitherDestroyedNorReusedWhileItsFrameRuns) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  GfxOutputOffscreen* offscreen = AddOffscreen(*engine, 64, 64);
  ASSERT_NE(offscreen, nullptr);
  VulkanDevice& device = *engine->Device();
  VulkanQueue& queue = *device.Queue(*device.Physical().graphicsFamily);
  ImageDescription description;
  description.width = 256;
  description.height = 256;
  description.format = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);

  SemaphoreHandle heldSemaphore;
  ImageHandle heldImage;
  int ownSubmissions = 0;
  // Before its render pass, the pass records and submits work of its own, which no frame record holds.
  auto ownWork = [&](VulkanCommandBuffer&, FrameBlackboard& board) {
    TransientAllocator& allocator = **board.Get<TransientAllocator*>();
    VulkanCommandBuffer* commands = allocator.AllocateCommandBuffer();
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    SubmitDescription submit;
    submit.commandBuffer = commands;
    if (GetParam().kind == Kind::Semaphore) {
      // Waits on what the last frame's submission signalled, signals the next one's, and lets go of the
      // one it waited on.
      SemaphoreHandle next = engine->Sync().CreateSemaphore();
      submit.waitSemaphore = engine->Sync().GetSemaphore(heldSemaphore);
      submit.waitStages = vk::PipelineStageFlagBits::eAllCommands;
      submit.signalSemaphore = engine->Sync().GetSemaphore(next);
      ASSERT_TRUE(commands->End());
      ASSERT_TRUE(queue.Submit(submit));
      heldSemaphore = std::move(next);
    } else {
      // Clears a new image each frame (a cold one when the manager hands one out again) and lets go of
      // the last frame's.
      ImageHandle next = engine->Images().CreateImage(description);
      VulkanImage* image = engine->Images().GetImage(next);
      ASSERT_NE(image, nullptr);
      const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
      const vk::ImageMemoryBarrier toClear({}, vk::AccessFlagBits::eTransferWrite, vk::ImageLayout::eUndefined,
                                           vk::ImageLayout::eTransferDstOptimal, VK_QUEUE_FAMILY_IGNORED,
                                           VK_QUEUE_FAMILY_IGNORED, image->Handle(), range);
      commands->Handle().pipelineBarrier(vk::PipelineStageFlagBits::eTopOfPipe, vk::PipelineStageFlagBits::eTransfer,
                                         {}, 0, nullptr, 0, nullptr, 1, &toClear);
      const vk::ClearColorValue colour(std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f});
      commands->Handle().clearColorImage(image->Handle(), vk::ImageLayout::eTransferDstOptimal, &colour, 1, &range);
      ASSERT_TRUE(commands->End());
      ASSERT_TRUE(queue.Submit(submit));
      heldImage = std::move(next);
    }
    ++ownSubmissions;
  };
  LambdaPass pass(
      [](PassBuilder& builder, FrameBlackboard& board) {
        builder.AddOutput(board.Get<OutputSetup>()->entries[0].image, test::Clear(kGreen), kColourStage);
      },
      ownWork);
  LambdaStrategy strategy([&](FrameGraph& graph, FrameBlackboard&) { graph.AddPass(pass); });

  for (int frame = 0; frame < 12; ++frame) {
    ASSERT_TRUE(engine->RenderFrame(strategy)) << frame;
    // Memory ran short somewhere else: another thread collects and reclaims while frames are in flight.
    std::thread reclaimer([&] {
      engine->Bins().CollectAll();
      engine->Bins().ReclaimAll();
    });
    reclaimer.join();
  }
  EXPECT_EQ(ownSubmissions, 12);
  EXPECT_TRUE(ShowsEverywhere(*offscreen, {0, 255, 0, 255}));
  engine.reset();  // the referee checks every destruction up to here and in teardown
}

INSTANTIATE_TEST_SUITE_P(Cases, InFlightResourceTest,
                         ::testing::Values(InFlightCase{"Semaphore", Kind::Semaphore},
                                           InFlightCase{"Image", Kind::Image}),
                         [](const ::testing::TestParamInfo<InFlightCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vorn
