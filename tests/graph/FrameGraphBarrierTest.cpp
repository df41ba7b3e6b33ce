// The barriers the plan derives between passes, for presentation and for imported images.
#include <gtest/gtest.h>

#include "GraphTestSupport.h"
#include "graph/FrameGraphBarriers.h"

namespace vorn {
namespace {

using Layout = vk::ImageLayout;
using Stage = vk::PipelineStageFlagBits;
using Access = vk::AccessFlagBits;
using test::kColourLayout;
using test::kColourStage;
using test::kFragmentStage;
using test::kReadLayout;
using test::kVertexStage;

// Keeps the step's barriers on one image, in the order the plan lists them.
std::vector<ImageBarrier> BarriersOf(const PassPlan& step, FrameGraphImage image) {
  std::vector<ImageBarrier> found;
  for (const ImageBarrier& barrier : step.barriers) {
    if (barrier.image == image) found.push_back(barrier);
  }
  return found;
}

struct Read {
  Layout layout;
  vk::PipelineStageFlags stages;
};

struct Expected {
  Layout from;
  Layout to;
  vk::PipelineStageFlags srcStage;
  vk::AccessFlags srcAccess;
  vk::PipelineStageFlags dstStage;
  vk::AccessFlags dstAccess;
};

// Entries of barriers pair up with reads by index; std::nullopt means the reader at that index
// gets no barrier on the image.
struct ReadCase {
  const char* name;
  std::vector<Read> reads;                        // one reader pass each, in order
  std::vector<std::optional<Expected>> barriers;  // the barrier on the image before each reader
};

class FrameGraphReadTest : public ::testing::TestWithParam<ReadCase> {};

// Pass 0 renders a colour image; each reader pass reads it and draws to the window.
TEST_P(FrameGraphReadTest, DerivesTheTransitionBeforeEachRead) {
  // Pass 0 produces the 64 × 32 colour image, and plan step r + 1 belongs to reader r.
  const ReadCase& c = GetParam();
  test::Frame frame;
  const FrameGraphImage window = frame.Output();
  FrameGraphImage image;
  frame.Add([&](PassBuilder& b) { image = b.CreateOutput(test::Image2D(64, 32), {}, kColourStage, kColourLayout); });
  for (const Read& read : c.reads) {
    frame.Add([&](PassBuilder& b) {
      b.AddInput(image, read.stages, read.layout);
      b.AddOutput(window, std::nullopt, kColourStage);
    });
  }
  ASSERT_TRUE(frame.graph.Compile());
  const FramePlan& plan = frame.graph.Plan();
  // One plan step per pass: the producer plus one step for each reader.
  ASSERT_EQ(plan.passes.size(), c.reads.size() + 1);
  // The image is created only in the step of the pass that first writes it; the loop below checks
  // that no reader's step creates it.
  EXPECT_EQ(plan.passes[0].createImages, std::vector<FrameGraphImage>{image});
  for (size_t r = 0; r < c.reads.size(); ++r) {
    SCOPED_TRACE("reader " + std::to_string(r));
    const std::vector<ImageBarrier> found = BarriersOf(plan.passes[r + 1], image);
    EXPECT_TRUE(plan.passes[r + 1].createImages.empty());
    if (!c.barriers[r]) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // When a barrier is expected, there is exactly one on this image in that step.
    ASSERT_EQ(found.size(), 1u);
    const Expected& e = *c.barriers[r];
    EXPECT_EQ(found[0].oldLayout, e.from);
    EXPECT_EQ(found[0].newLayout, e.to);
    EXPECT_EQ(found[0].srcStage, e.srcStage);
    EXPECT_EQ(found[0].srcAccess, e.srcAccess);
    EXPECT_EQ(found[0].dstStage, e.dstStage);
    EXPECT_EQ(found[0].dstAccess, e.dstAccess);
    // Colour aspect, with both queue families ignored: no ownership moves between these passes.
    EXPECT_EQ(found[0].aspect, vk::ImageAspectFlags(vk::ImageAspectFlagBits::eColor));
    EXPECT_EQ(found[0].srcFamily, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(found[0].dstFamily, VK_QUEUE_FAMILY_IGNORED);
  }
}

// When an image leaves the shader-read layout, the barrier waits on all three shader stages rather
// than only on the stages that read it, as the ShaderThenTransferThenShader case expects.
const vk::PipelineStageFlags kShaderStages = Stage::eVertexShader | Stage::eFragmentShader | Stage::eComputeShader;
// The transition from the producer's colour write to a fragment-shader read.
const Expected kWriteToFragmentRead{kColourLayout,  kReadLayout,        kColourStage, Access::eColorAttachmentWrite,
                                    kFragmentStage, Access::eShaderRead};

// In TwoReadersOneTransition the second reader gets no barrier because the image is already in its
// layout. In ShaderThenTransferThenShader each layout change gets its own barrier, sourced from
// the stages and access of the reader before it.
INSTANTIATE_TEST_SUITE_P(
    Reads, FrameGraphReadTest,
    ::testing::Values(ReadCase{"FragmentRead", {{kReadLayout, kFragmentStage}}, {kWriteToFragmentRead}},
                      // One transition serves both readers, so it waits for and shows the data to both their stages.
                      ReadCase{"TwoReadersOneTransition",
                               {{kReadLayout, kFragmentStage}, {kReadLayout, kVertexStage}},
                               {Expected{kColourLayout, kReadLayout, kColourStage, Access::eColorAttachmentWrite,
                                         kFragmentStage | kVertexStage, Access::eShaderRead},
                                std::nullopt}},
                      ReadCase{"TransferRead",
                               {{Layout::eTransferSrcOptimal, Stage::eTransfer}},
                               {Expected{kColourLayout, Layout::eTransferSrcOptimal, kColourStage,
                                         Access::eColorAttachmentWrite, Stage::eTransfer, Access::eTransferRead}}},
                      ReadCase{"ShaderThenTransferThenShader",
                               {{kReadLayout, kFragmentStage},
                                {Layout::eTransferSrcOptimal, Stage::eTransfer},
                                {kReadLayout, kVertexStage}},
                               {kWriteToFragmentRead,
                                Expected{kReadLayout, Layout::eTransferSrcOptimal, kShaderStages, Access::eShaderRead,
                                         Stage::eTransfer, Access::eTransferRead},
                                Expected{Layout::eTransferSrcOptimal, kReadLayout, Stage::eTransfer,
                                         Access::eTransferRead, kVertexStage, Access::eShaderRead}}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Without a clear the render pass loads the attachment: that read must wait for the layout transition.
TEST(FrameGraphWriteTest, FirstWriteWithoutClearMakesTheLoadWaitForTheTransition) {
  struct Case {
    const char* name;
    std::optional<vk::ClearValue> clear;
    vk::AccessFlags access;
  };
  // Without a clear value the attachment is loaded, so the barrier must also make the
  // colour-attachment read wait.
  const Case cases[] = {
      {"cleared", vk::ClearValue{}, Access::eColorAttachmentWrite},
      {"loaded", std::nullopt, Access::eColorAttachmentRead | Access::eColorAttachmentWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Frame frame;
    const FrameGraphImage window = frame.Output();
    frame.Add([&](PassBuilder& b) { b.AddOutput(window, c.clear, kColourStage); });
    ASSERT_TRUE(frame.graph.Compile());
    const std::vector<ImageBarrier> barriers = BarriersOf(frame.graph.Plan().passes[0], window);
    ASSERT_EQ(barriers.size(), 1u);
    // The window has not been written in this frame, so its first barrier starts from the
    // undefined layout.
    EXPECT_EQ(barriers[0].oldLayout, Layout::eUndefined);
    EXPECT_EQ(barriers[0].dstAccess, c.access);
  }
}

TEST(FrameGraphWriteTest, FirstWriteCreatesAndLaterWritesWaitForEarlierOnes) {
  test::Frame frame;
  const FrameGraphImage window = frame.Output();
  FrameGraphImage colour;
  FrameGraphImage depth;
  // The reference is kept so this pass can be asked for early transitions below.
  test::LambdaPass& producer = frame.Add([&](PassBuilder& b) {
    colour = b.CreateOutput(test::Image2D(64, 32), {}, kColourStage, kColourLayout);
    depth = b.CreateOutput(test::Image2D(64, 32, test::kDepth), {}, Stage::eEarlyFragmentTests,
                           Layout::eDepthStencilAttachmentOptimal);
  });
  frame.Add([&](PassBuilder& b) {
    b.AddInput(colour, kFragmentStage, kReadLayout);
    b.AddOutput(window, vk::ClearValue{}, kColourStage);
  });
  // An overlay drawing over what the previous pass left in the window.
  frame.Add([&](PassBuilder& b) { b.AddOutput(window, std::nullopt, kColourStage); });
  // Only the producer is flagged, which the following checks on steps 0 and 1 confirm.
  frame.graph.RequestEarlyTransitions(producer);
  ASSERT_TRUE(frame.graph.Compile());
  const FramePlan& plan = frame.graph.Plan();
  ASSERT_EQ(plan.passes.size(), 3u);
  EXPECT_TRUE(plan.passes[0].earlyTransitions);
  EXPECT_FALSE(plan.passes[1].earlyTransitions);

  // Both images are created in step 0, in the order the pass declared them.
  EXPECT_EQ(plan.passes[0].createImages, (std::vector<FrameGraphImage>{colour, depth}));
  const std::vector<ImageBarrier> depthBarriers = BarriersOf(plan.passes[0], depth);
  ASSERT_EQ(depthBarriers.size(), 1u);
  EXPECT_EQ(depthBarriers[0].oldLayout, Layout::eUndefined);
  EXPECT_EQ(depthBarriers[0].newLayout, Layout::eDepthStencilAttachmentOptimal);
  // Nothing came before a first write, so the barrier waits only on the top of the pipe.
  EXPECT_EQ(depthBarriers[0].srcStage, vk::PipelineStageFlags(Stage::eTopOfPipe));
  EXPECT_EQ(depthBarriers[0].dstStage, vk::PipelineStageFlags(Stage::eEarlyFragmentTests));
  EXPECT_EQ(depthBarriers[0].dstAccess, vk::AccessFlags(Access::eDepthStencilAttachmentWrite));
  // The aspect follows the image's depth format instead of defaulting to colour.
  EXPECT_EQ(depthBarriers[0].aspect, vk::ImageAspectFlags(vk::ImageAspectFlagBits::eDepth));

  // The window is imported: never created, first moved out of the undefined layout.
  for (const PassPlan& step : plan.passes)
    EXPECT_FALSE(std::count(step.createImages.begin(), step.createImages.end(), window));
  // Pass 0 does not touch the window, so its first barrier lands in step 1.
  const std::vector<ImageBarrier> first = BarriersOf(plan.passes[1], window);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].oldLayout, Layout::eUndefined);
  EXPECT_EQ(first[0].newLayout, kColourLayout);
  EXPECT_EQ(first[0].srcStage, vk::PipelineStageFlags(Stage::eTopOfPipe));
  EXPECT_EQ(first[0].srcAccess, vk::AccessFlags());
  EXPECT_EQ(first[0].dstStage, kColourStage);
  EXPECT_EQ(first[0].dstAccess, vk::AccessFlags(Access::eColorAttachmentWrite));

  // Same layout, but the overlay loads and writes what the earlier pass wrote.
  const std::vector<ImageBarrier> second = BarriersOf(plan.passes[2], window);
  // Same layout on both sides, yet a barrier is still needed, because the overlay's load must wait
  // for the earlier pass's write.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].oldLayout, kColourLayout);
  EXPECT_EQ(second[0].newLayout, kColourLayout);
  EXPECT_EQ(second[0].srcStage, kColourStage);
  EXPECT_EQ(second[0].srcAccess, vk::AccessFlags(Access::eColorAttachmentWrite));
  EXPECT_EQ(second[0].dstStage, kColourStage);
  EXPECT_EQ(second[0].dstAccess, Access::eColorAttachmentRead | Access::eColorAttachmentWrite);
}

// Describes one output and the barriers that end its frame, both on the graphics queue and on the
// queue that takes it over.
struct FinalCase {
  const char* name;
  Layout finalLayout;
  uint32_t family;
  vk::PipelineStageFlags dstStage;  // of the graphics queue's final barrier
  vk::AccessFlags dstAccess;
  // An empty stage here means the final family is the graphics one, so no release or acquire is
  // expected.
  vk::PipelineStageFlags acquireDstStage;  // empty: no hand-over to another family
  vk::AccessFlags acquireDstAccess;
};

class FrameGraphFinalTest : public ::testing::TestWithParam<FinalCase> {};

TEST_P(FrameGraphFinalTest, OutputsLeaveTheFrameInTheirFinalLayout) {
  const FinalCase& c = GetParam();
  test::Frame frame;
  int renderDoneStandIn = 0;
  auto* renderDone = reinterpret_cast<VulkanSemaphore*>(&renderDoneStandIn);
  // The output is registered with the layout and queue family it must be in when the frame ends.
  const FrameGraphImage out =
      frame.graph.RegisterExternalOutput(test::Image2D(64, 32), renderDone, c.finalLayout, c.family, 1.0f);
  ASSERT_FALSE(out.IsNull());
  frame.Add([&](PassBuilder& b) { b.AddOutput(out, vk::ClearValue{}, kColourStage); });
  ASSERT_TRUE(frame.graph.Compile());
  const FinalPlan& final = frame.graph.Plan().final;

  // The output's single final barrier leaves its colour-attachment write for the final layout.
  ASSERT_EQ(final.barriers.size(), 1u);
  const ImageBarrier& barrier = final.barriers[0];
  EXPECT_EQ(barrier.image, out);
  EXPECT_EQ(barrier.oldLayout, kColourLayout);
  EXPECT_EQ(barrier.newLayout, c.finalLayout);
  EXPECT_EQ(barrier.srcStage, kColourStage);
  EXPECT_EQ(barrier.srcAccess, vk::AccessFlags(Access::eColorAttachmentWrite));
  EXPECT_EQ(barrier.dstStage, c.dstStage);
  EXPECT_EQ(barrier.dstAccess, c.dstAccess);
  ASSERT_EQ(final.graphicsSignals.size(), 1u);

  // Same family: no ownership transfer, and the graphics queue signals render-done directly.
  if (!c.acquireDstStage) {
    EXPECT_EQ(barrier.srcFamily, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(barrier.dstFamily, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(final.graphicsSignals[0], renderDone);
    EXPECT_TRUE(final.acquireBarriers.empty());
    EXPECT_TRUE(final.transferWaits.empty());
    return;
  }
  // Released on the graphics queue, acquired on the transfer queue, which then signals render-done.
  EXPECT_EQ(barrier.srcFamily, test::kGraphicsFamily);
  EXPECT_EQ(barrier.dstFamily, c.family);
  // The release/acquire semaphore belongs to the output's image record and links the two queues.
  VulkanSemaphore* handOver = frame.graph.FindImage(out)->releaseAcquire.get();
  ASSERT_NE(handOver, nullptr);
  EXPECT_EQ(final.graphicsSignals[0], handOver);
  ASSERT_EQ(final.acquireBarriers.size(), 1u);
  const ImageBarrier& acquire = final.acquireBarriers[0];
  EXPECT_EQ(acquire.oldLayout, kColourLayout);
  EXPECT_EQ(acquire.newLayout, c.finalLayout);
  EXPECT_EQ(acquire.srcFamily, test::kGraphicsFamily);
  EXPECT_EQ(acquire.dstFamily, c.family);
  EXPECT_EQ(acquire.dstStage, c.acquireDstStage);
  EXPECT_EQ(acquire.dstAccess, c.acquireDstAccess);
  // The transfer queue waits for the graphics queue's release, then signals the semaphore the
  // caller passed in.
  EXPECT_EQ(final.transferWaits, std::vector<VulkanSemaphore*>{handOver});
  EXPECT_EQ(final.transferSignals, std::vector<VulkanSemaphore*>{renderDone});
}

// Presenting on the graphics queue needs no later stage or access. When another family takes the
// image, the release barrier ends at the bottom of the pipe with no access, and the acquire
// barrier carries the real destination stage.
INSTANTIATE_TEST_SUITE_P(
    Targets, FrameGraphFinalTest,
    ::testing::Values(
        FinalCase{"Present", Layout::ePresentSrcKHR, test::kGraphicsFamily, Stage::eTopOfPipe, {}, {}, {}},
        FinalCase{"TransferSource",
                  Layout::eTransferSrcOptimal,
                  test::kGraphicsFamily,
                  Stage::eTransfer,
                  Access::eTransferRead,
                  {},
                  {}},
        FinalCase{"PresentFromTransferQueue",
                  Layout::ePresentSrcKHR,
                  test::kTransferFamily,
                  Stage::eBottomOfPipe,
                  {},
                  Stage::eTopOfPipe,
                  {}},
        FinalCase{"CopyOnTransferQueue",
                  Layout::eTransferSrcOptimal,
                  test::kTransferFamily,
                  Stage::eBottomOfPipe,
                  {},
                  Stage::eTransfer,
                  Access::eTransferRead}),
    [](const ::testing::TestParamInfo<FinalCase>& info) { return std::string(info.param.name); });

TEST(FrameGraphImportTest, ImportedInputsAreReadAndReturnedButNeverCreatedOrKept) {
  test::Frame frame;
  const ImageHandle picture = frame.device.AddEngineImage(test::Image2D(64, 32));
  const ImageHandle copied = frame.device.AddEngineImage(test::Image2D(64, 32));
  // Taken before registration, to show the graph holds its own reference while the frame is built.
  const int64_t usesBefore = picture.UseCount();
  const FrameGraphImage shown = frame.graph.RegisterExternalInput(picture);
  const FrameGraphImage source = frame.graph.RegisterExternalInput(copied);
  const FrameGraphImage window = frame.Output();
  ASSERT_FALSE(shown.IsNull());
  // The imported image's description comes from the engine image it wraps.
  ASSERT_EQ(frame.graph.GetImageInfo(shown), test::Image2D(64, 32));
  frame.Add([&](PassBuilder& b) {
    b.AddInput(shown, kFragmentStage, kReadLayout);
    b.AddInput(source, Stage::eTransfer, Layout::eTransferSrcOptimal);
    b.AddOutput(window, std::nullopt, kColourStage);
  });
  ASSERT_TRUE(frame.graph.Compile());
  const FramePlan& plan = frame.graph.Plan();
  ASSERT_EQ(plan.passes.size(), 1u);
  EXPECT_TRUE(plan.passes[0].createImages.empty());
  // shown is read in kReadLayout, so no barrier is needed before its read.
  EXPECT_TRUE(BarriersOf(plan.passes[0], shown).empty());  // already readable
  // source is read as a transfer source, so it needs one transition.
  ASSERT_EQ(BarriersOf(plan.passes[0], source).size(), 1u);

  // Both go back to the layout they came in, in registration order, before the window's barrier, once
  // the stages that read them are done.
  ASSERT_EQ(plan.final.barriers.size(), 3u);
  struct Returned {
    FrameGraphImage image;
    Layout from;
    vk::PipelineStageFlags readStages;
  };
  const std::vector<Returned> expected = {{shown, kReadLayout, kFragmentStage},
                                          {source, Layout::eTransferSrcOptimal, Stage::eTransfer}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const ImageBarrier& back = plan.final.barriers[i];
    EXPECT_EQ(back.image, expected[i].image);
    EXPECT_EQ(back.oldLayout, expected[i].from);
    // Both inputs end in kReadLayout; source goes back from transfer-source.
    EXPECT_EQ(back.newLayout, kReadLayout);
    // Each barrier waits on the stages that read that image in this frame.
    EXPECT_EQ(back.srcStage, expected[i].readStages);
    // Whoever reads it next frame has no barrier of its own, so it waits here.
    EXPECT_EQ(back.dstStage, vk::PipelineStageFlags(Stage::eAllCommands));
    EXPECT_EQ(back.dstAccess, vk::AccessFlags(Access::eShaderRead));
  }
  EXPECT_EQ(plan.final.barriers[2].image, window);

  // The graph held a reference for the frame and gives it up; the image itself stays.
  EXPECT_GT(picture.UseCount(), usesBefore);
  frame.graph.Reset();
  // Reset gives back the graph's reference; the engine image is still described afterwards, so it
  // was not destroyed.
  EXPECT_EQ(picture.UseCount(), usesBefore);
  EXPECT_TRUE(frame.device.DescribeImage(picture).has_value());
}

TEST(FrameGraphImportTest, SemaphoresWaitForEveryStage) {
  test::Frame frame;
  const FrameGraphImage window = frame.Output();
  frame.Add([&](PassBuilder& b) {
    // An empty handle is enough for the graph to record a wait.
    b.AddWaitSemaphore(SemaphoreHandle{});
    b.AddOutput(window, std::nullopt, kColourStage);
  });
  ASSERT_TRUE(frame.graph.Compile());
  // A wait at the top of the pipe alone would hold back no later stage.
  EXPECT_EQ(frame.graph.Plan().passes[0].waitStage, vk::PipelineStageFlags(Stage::eAllCommands));
  // The wait is stored on the pass itself, separately from the plan's wait stage.
  EXPECT_EQ(frame.graph.Passes()[0].waitSemaphores.size(), 1u);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A second window, an output past the strategy's 51, or a strategy that drew nothing: the output was
// acquired all the same and must leave the frame presentable, so it is cleared instead of stopping.
TEST(FrameGraphFinalTest, AnOutputNoPassDrawsIntoIsClearedAndStillLeavesInItsFinalLayout) {
  test::Frame frame;
  const FrameGraphImage drawn = frame.Output();
  // A second output with transfer-source as its final layout, which no pass draws into.
  const FrameGraphImage idle = frame.Output(64, 32, 1.0f, Layout::eTransferSrcOptimal);
  frame.Add([&](PassBuilder& b) { b.AddOutput(drawn, vk::ClearValue{}, kColourStage); });
  ASSERT_TRUE(frame.graph.Compile());
  const FinalPlan& final = frame.graph.Plan().final;
  // The undrawn output is the only one cleared.
  ASSERT_EQ(final.clears.size(), 1u);
  EXPECT_EQ(final.clears[0], idle);
  ASSERT_EQ(final.barriers.size(), 2u);
  EXPECT_EQ(final.barriers[1].image, idle);
  // The barrier for the cleared output follows the drawn output's and starts from the
  // colour-attachment layout the clear leaves it in.
  EXPECT_EQ(final.barriers[1].oldLayout, Layout::eColorAttachmentOptimal);
  EXPECT_EQ(final.barriers[1].newLayout, Layout::eTransferSrcOptimal);
  // Each output signals its own semaphore, whether it was drawn or cleared.
  EXPECT_EQ(final.graphicsSignals.size(), 2u);

  // The clear waits for whatever earlier work of the frame wrote the image before it discards it.
  const ImageBarrier before = FrameGraphBarriers::BeforeClear(idle, static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm));
  EXPECT_EQ(before.oldLayout, Layout::eUndefined);
  EXPECT_EQ(before.newLayout, Layout::eColorAttachmentOptimal);
  // The barrier waits on all commands, so any earlier write in the frame finishes before the clear
  // discards the contents.
  EXPECT_EQ(before.srcStage, vk::PipelineStageFlags(Stage::eAllCommands));
  EXPECT_EQ(before.dstAccess, vk::AccessFlags(Access::eColorAttachmentWrite));
}

}  // namespace
}  // namespace vorn
