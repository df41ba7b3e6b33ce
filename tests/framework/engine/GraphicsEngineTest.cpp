// The engine end to end on lavapipe under the validation referee, rendering into offscreen outputs:
// creation and teardown, the frame step, failed frames, outputs nobody draws, statistics texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/engine/EngineText.h"
#include "engine/managers/ImageManager.h"
#include "tests/framework/engine/EngineTestSupport.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanImage.h"

namespace vorn {
namespace {

using test::ClearEveryOutput;
using test::FailingFrames;
using test::kColourStage;
using test::kGreen;
using test::LambdaPass;
using test::LambdaStrategy;

class GraphicsEngineTest : public test::EngineFixture {
 protected:
  // Positions of the messages in the info log, in the order given; fails when one is missing.
  ::testing::AssertionResult LoggedInOrder(const std::vector<std::string>& expected) const {
    // Searches for each expected message starting from where the previous one was found, so the
    // list must occur as a subsequence. For a log of A, X, B, the list {A, B} passes and {B, A}
    // fails. Because the search restarts at the match itself, two equal expected messages can
    // match a single log line.
    const std::vector<std::string> info = log_.Messages(LogInfo);
    auto from = info.begin();
    for (const std::string& message : expected) {
      from = std::find(from, info.end(), message);
      if (from == info.end()) return ::testing::AssertionFailure() << "\"" << message << "\" missing or out of order";
    }
    return ::testing::AssertionSuccess();
  }
};

// A by-name match that no device satisfies does not stop creation: a device is still opened.
TEST_F(GraphicsEngineTest, CreationAndTeardownLogTheirStepsAndAMatchNothingSatisfiesStillOpensADevice) {
  DeviceMatch nowhere;
  nowhere.kind = DeviceMatch::ByName;
  nowhere.name = "No Such GPU";
  std::unique_ptr<GraphicsEngine> engine = CreateEngine({}, DeviceRequirements(), nowhere);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->Device(), nullptr);
  // The engine's own needs were added to what the caller asked.
  EXPECT_TRUE(engine->Device()->Physical().graphicsFamily.has_value());
  EXPECT_TRUE(LoggedInOrder({"Creating GraphicsEngine.", "Initializing Managers.",
                             "Successfully initialized the managers.", "GraphicsEngine creation succeeded."}));
  // Resetting the engine logs the teardown messages. Starting the list at the creation message
  // also checks that they come after it.
  engine.reset();
  EXPECT_TRUE(LoggedInOrder({"GraphicsEngine creation succeeded.", "Destroying GraphicsEngine.",
                             "Successfully destroyed the GraphicsEngine."}));
}

// One refused creation: name becomes the test's name, ask edits the requirements, and error is the
// line expected in the error log.
struct FailedCreation {
  const char* name;
  std::function<void(InstanceRequirements&, DeviceRequirements&)> ask;
  const char* error;
};

class GraphicsEngineCreationTest : public GraphicsEngineTest, public ::testing::WithParamInterface<FailedCreation> {};

TEST_P(GraphicsEngineCreationTest, FailsWithItsLineAndDestroysOnlyWhatExists) {
  InstanceRequirements instance;
  DeviceRequirements device;
  GetParam().ask(instance, device);
  EXPECT_EQ(CreateEngine(std::move(instance), std::move(device)), nullptr);
  // The loader reports the missing layer through the referee's channel too; that one is on purpose.
  ClearValidationMessages();
  EXPECT_TRUE(log_.Contains(LogError, GetParam().error));
  // The failure comes before the managers are set up, yet the destruction messages are still
  // logged in order.
  EXPECT_FALSE(log_.Contains(LogInfo, "Initializing Managers."));
  EXPECT_TRUE(LoggedInOrder(
      {"Creating GraphicsEngine.", "Destroying GraphicsEngine.", "Successfully destroyed the GraphicsEngine."}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsEngineCreationTest,
    ::testing::Values(
        FailedCreation{"NoInstance",
                       [](InstanceRequirements& instance, DeviceRequirements&) {
                         // A layer that no loader provides makes the instance step fail.
                         instance.requiredLayers.push_back("VK_LAYER_KAVRIN_no_such_layer");
                       },
                       "Failed creating GraphicsEngine, VulkanInstance is required to open a GPU device."},
        FailedCreation{"NoDevice",
                       [](InstanceRequirements&, DeviceRequirements& device) {
                         // A device extension no device offers leaves no suitable device.
                         device.RequireExtension("VK_KAVRIN_no_such_extension");
                       },
                       "Failed creating GraphicsEngine, no suitable GPU device could be found."}),
    [](const ::testing::TestParamInfo<FailedCreation>& info) { return std::string(info.param.name); });

TEST_F(GraphicsEngineTest, WithoutATargetAFrameTouchesNoFrameContext) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  ClearEveryOutput clears(kGreen);
  LambdaStrategy strategy([&](FrameGraph& graph, FrameBlackboard& board) { clears.Build(graph, board); });
  // With no output registered, none of the 100 calls builds the graph or runs AfterExecution.
  for (int call = 0; call < 100; ++call) EXPECT_FALSE(engine->RenderFrame(strategy));
  EXPECT_EQ(strategy.builds, 0);
  EXPECT_EQ(strategy.afterExecutions, 0);
  EXPECT_FALSE(engine->LastFrameHadTargets());
  // No frame was begun: no context was reset and nothing was collected for one.
  EXPECT_EQ(engine->Bins().Timeline().Current(), 0u);

  GfxOutputOffscreen* offscreen = AddOffscreen(*engine, 32, 16);
  ASSERT_NE(offscreen, nullptr);
  for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(engine->RenderFrame(strategy)) << frame;
  EXPECT_TRUE(engine->LastFrameHadTargets());
  EXPECT_EQ(strategy.builds, 5);
  EXPECT_EQ(strategy.afterExecutions, 5);
  EXPECT_TRUE(ShowsEverywhere(*offscreen, {0, 255, 0, 255}));
  // Frames are numbered for deferred destruction; with three contexts at most three are unfinished.
  const FrameTimeline& timeline = engine->Bins().Timeline();
  // One timeline step per rendered frame. With at most three unfinished, at least 5 - 3 = 2 are
  // completed.
  EXPECT_EQ(timeline.Current(), 5u);
  EXPECT_GE(timeline.Completed(), 2u);
  engine.reset();  // the fixture fails the test on any validation error, teardown included
}

struct UndrawnCase {
  const char* name;
  size_t outputs;
  // Which outputs the strategy draws into, by OutputSetup entry; the others must come out black.
  size_t drawn;
};

class UndrawnOutputTest : public GraphicsEngineTest, public ::testing::WithParamInterface<UndrawnCase> {};

TEST_P(UndrawnOutputTest, IsClearedToBlackWithOneWarningAndTheFrameGoesOn) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  std::vector<GfxOutputOffscreen*> outputs;
  // Every output is a 4x4 offscreen one; only the first `drawn` entries get a pass.
  for (size_t i = 0; i < GetParam().outputs; ++i) outputs.push_back(AddOffscreen(*engine, 4, 4));
  std::vector<std::unique_ptr<LambdaPass>> passes;
  for (size_t entry = 0; entry < GetParam().drawn; ++entry) {
    passes.push_back(std::make_unique<LambdaPass>([entry](PassBuilder& builder, FrameBlackboard& board) {
      builder.AddOutput(board.Get<OutputSetup>()->entries[entry].image, test::Clear(kGreen), kColourStage);
    }));
  }
  // Records the OutputSetup count seen by the last build, so the cap below can be checked.
  uint64_t entries = 0;
  LambdaStrategy strategy([&](FrameGraph& graph, FrameBlackboard& board) {
    entries = board.Get<OutputSetup>()->count;
    for (auto& pass : passes) graph.AddPass(*pass);
  });
  for (int frame = 0; frame < 4; ++frame) EXPECT_TRUE(engine->RenderFrame(strategy)) << frame;
  // The entry count is the number of outputs capped at kMaxOutputs.
  EXPECT_EQ(entries, std::min<uint64_t>(GetParam().outputs, OutputSetup::kMaxOutputs));
  // Exactly one warning over all four frames, whatever the number of undrawn outputs: it is not
  // repeated per frame or per output.
  EXPECT_EQ(log_.Count(LogWarning), 1u);
  EXPECT_TRUE(
      log_.Contains(LogWarning, "An output had no pass drawing into it; it is cleared to black for the frame."));
  // Outputs are registered in the output table's order, which is the order they were made in.
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Drawn or not, every output is presented once in each of the four frames.
    EXPECT_EQ(outputs[i]->PresentedCount(), 4u) << i;
    if (i < GetParam().drawn) {
      EXPECT_TRUE(ShowsEverywhere(*outputs[i], {0, 255, 0, 255})) << i;
    } else {
      EXPECT_TRUE(ShowsEverywhere(*outputs[i], {0, 0, 0, 255})) << i;
    }
  }
  engine.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, UndrawnOutputTest,
                         ::testing::Values(UndrawnCase{"SecondWindow", 2, 1}, UndrawnCase{"NothingDrawn", 1, 0},
                                           UndrawnCase{"FiftySecondOutput", 52, 51}),
                         [](const ::testing::TestParamInfo<UndrawnCase>& info) {
                           return std::string(info.param.name);
                         });

// A failed frame has acquired its targets all the same: each must still be presented (cleared) or
// the output would run out of images.
TEST_F(GraphicsEngineTest, FailedFramesClearAndPresentTheirTargetsAndLaterFramesDraw) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  GfxOutputOffscreen* offscreen = AddOffscreen(*engine, 32, 16);
  ASSERT_NE(offscreen, nullptr);
  FailingFrames frames;
  LambdaStrategy& strategy = frames.strategy;
  // The loop steps the FailingFrames member itself, so each Build sees the current parity.
  for (frames.frame = 0; frames.frame < 10; ++frames.frame) {
    EXPECT_FALSE(engine->RenderFrame(strategy)) << frames.frame;
    EXPECT_EQ(offscreen->PresentedCount(), static_cast<uint64_t>(frames.frame + 1));
    // Even odd frames, where draws_ had already cleared green, read back black: the failed frame's
    // target is cleared again before being presented.
    EXPECT_TRUE(ShowsEverywhere(*offscreen, {0, 0, 0, 255})) << frames.frame;
  }
  // AfterExecution runs for failed frames too, once per call.
  EXPECT_EQ(strategy.afterExecutions, 10);
  EXPECT_TRUE(log_.Contains(LogError, "FrameGraph execution failed, an input image is missing."));
  EXPECT_TRUE(log_.Contains(LogError, "FrameGraph failed ensuring output image status. Failed creating new image."));
  // No frame succeeded, so the rate reads 0.
  EXPECT_EQ(engine->FramesPerSecond(), 0.0f);

  frames.fail = false;
  for (int more = 0; more < 4; ++more) EXPECT_TRUE(engine->RenderFrame(strategy)) << more;
  // Ten failed frames plus four good ones, each presented once, gives 14.
  EXPECT_EQ(offscreen->PresentedCount(), 14u);
  EXPECT_TRUE(ShowsEverywhere(*offscreen, {0, 255, 0, 255}));
  engine.reset();
}

// A handle kept from an earlier frame names a slot the next frames use again; it must not resolve to
// whatever image sits there now.
TEST_F(GraphicsEngineTest, AnImageHandleKeptFromAnEarlierFrameIsCaught) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  GfxOutputOffscreen* offscreen = AddOffscreen(*engine, 16, 16);
  ASSERT_NE(offscreen, nullptr);
  const auto fragment = vk::PipelineStageFlags(vk::PipelineStageFlagBits::eFragmentShader);
  ImageDescription colour;
  colour.width = 16;
  colour.height = 16;
  colour.format = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
  FrameGraphImage fresh;
  FrameGraphImage kept;
  // Runs every frame, so fresh is replaced by a new handle each time.
  LambdaPass produces([&](PassBuilder& b, FrameBlackboard&) {
    fresh = b.CreateOutput(colour, test::Clear(kGreen), kColourStage, vk::ImageLayout::eColorAttachmentOptimal);
  });
  LambdaPass consumes([&](PassBuilder& b, FrameBlackboard& board) {
    b.AddInput(kept, fragment, vk::ImageLayout::eShaderReadOnlyOptimal);
    b.AddOutput(board.Get<OutputSetup>()->entries[0].image, test::Clear(kGreen), kColourStage);
  });
  LambdaStrategy strategy([&](FrameGraph& graph, FrameBlackboard&) {
    graph.AddPass(produces);
    // kept is fixed from the first frame's handle. From frame 1 on, consumes asks for an image
    // that only frame 0 issued.
    if (kept.IsNull()) kept = fresh;  // the first frame's handle, used from then on
    graph.AddPass(consumes);
  });
  EXPECT_TRUE(engine->RenderFrame(strategy));
  for (int frame = 1; frame < 7; ++frame) {
    // The log is cleared each time, so the error has to be logged anew on every one of the six
    // frames.
    log_.Clear();
    EXPECT_FALSE(engine->RenderFrame(strategy)) << frame;
    EXPECT_TRUE(log_.Contains(LogError, "FrameGraph execution failed, an input image is missing.")) << frame;
  }
  engine.reset();
}

// An output whose target the graph refuses still gets its image back, and the other outputs render.
class RefusedOutput : public GfxOutput {
 public:
  explicit RefusedOutput(VulkanDevice& device) {
    ImageDescription description;
    description.width = 8;
    description.height = 8;
    description.format = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
    image_ = VulkanImage::Create(device, description);
  }
  GfxOutputTarget AcquireTarget() override {
    GfxOutputTarget target;
    target.image = image_.get();
    // The graph's registration error names present-source and transfer-source layouts as the ones
    // it takes; eGeneral is neither.
    target.finalLayout = vk::ImageLayout::eGeneral;  // not a layout an output may ask for
    target.uiScale = 1.0f;
    // The target is marked valid only when the image was created.
    target.valid = image_ != nullptr;
    return target;
  }
  void Present() override { ++presented; }
  void Withdraw() override { ++withdrawn; }
  uint16_t GetWidth() const override { return 8; }
  uint16_t GetHeight() const override { return 8; }

  int presented = 0;
  int withdrawn = 0;

 private:
  std::unique_ptr<VulkanImage> image_;
};

// made keeps a pointer to the output it created, whose ownership the unique_ptr hands to the
// caller, so the test can read its counters later.
class RefusedOutputInfo : public GfxOutputCreateInfo {
 public:
  std::unique_ptr<GfxOutput> CreateOutput(VulkanDevice& device) override {
    auto output = std::make_unique<RefusedOutput>(device);
    made = output.get();
    return output;
  }
  RefusedOutput* made = nullptr;
};

TEST_F(GraphicsEngineTest, ATargetTheGraphRefusesIsWithdrawnNotPresented) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  RefusedOutputInfo info;
  ASSERT_TRUE(engine->Outputs().CreateOutput(info).IsValid());
  GfxOutputOffscreen* offscreen = AddOffscreen(*engine, 8, 8);
  ASSERT_NE(offscreen, nullptr);
  ClearEveryOutput clears(kGreen);
  LambdaStrategy strategy([&](FrameGraph& graph, FrameBlackboard& board) { clears.Build(graph, board); });
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(engine->RenderFrame(strategy)) << frame;
  EXPECT_TRUE(log_.Contains(LogError,
                            "FrameGraph external output registration failed, only supporting present source and "
                            "transfer source layouts."));
  // The target is refused and withdrawn in each of the three frames and never presented, while
  // every frame still reports success.
  EXPECT_EQ(info.made->withdrawn, 3);
  EXPECT_EQ(info.made->presented, 0);
  EXPECT_TRUE(ShowsEverywhere(*offscreen, {0, 255, 0, 255}));
  engine.reset();
}

TEST_F(GraphicsEngineTest, StatisticsTextsFollowTheirLayout) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(AddOffscreen(*engine, 8, 8), nullptr);
  std::string frame, device, types;
  engine->Statistics(&frame, &device, &types);
  // Before a whole second the rate is 0, and the milliseconds are whatever 1000 / 0 prints.
  EXPECT_EQ(frame.rfind("FPS: 0.00 (infms)\n\nNum Hot Images: ", 0), 0u) << frame;
  EXPECT_NE(frame.find("\n\nBuffers Hot / Cold\n"), std::string::npos);
  EXPECT_NE(frame.find("\n\nManaged Fences: 0\nManaged Semaphores: 0\n\nNum Outputs: 1"), std::string::npos);
  // "Num Outputs: 1" is 14 characters, so the frame text must end exactly there.
  EXPECT_EQ(frame.substr(frame.size() - 14), "Num Outputs: 1");

  const VulkanPhysicalDevice& physical = engine->Device()->Physical();
  EXPECT_EQ(
      device.rfind("Device Name: " + physical.Name() + "\nDevice Type: Cpu\n\nMemory Heap: 0\nMax Size (MB): ", 0), 0u)
      << device;
  EXPECT_NE(device.find("\nFlags: DeviceLocal\nNum Blocks: "), std::string::npos) << device;
  EXPECT_NE(device.find("\nNum Allocations: "), std::string::npos);
  EXPECT_EQ(types.rfind("Memory Type: 0\nHeap Index: 0\nFlags: DeviceLocal | HostVisible | HostCoherent | HostCached\n"
                        "Num Blocks: ",
                        0),
            0u)
      << types;
  // The per-type text says "Num Allocation" in the singular; the plural used in the device text
  // must not appear.
  EXPECT_NE(types.find("\nNum Allocation: "), std::string::npos);
  EXPECT_EQ(types.find("Num Allocations: "), std::string::npos);
  // The types text ends with a blank line.
  EXPECT_EQ(types.substr(types.size() - 2), "\n\n");

  // A text not asked for is not written.
  std::string only = "untouched";
  // A null pointer skips that text. The one asked for is rewritten in full, so it equals the
  // device text from before.
  engine->Statistics(nullptr, &only, nullptr);
  EXPECT_EQ(only, device);
  engine.reset();
}

TEST(EngineTextTest, SpellsTypesAndFlagsAsVulkanHppDoes) {
  using Heap = vk::MemoryHeapFlagBits;
  using Memory = vk::MemoryPropertyFlagBits;
  EXPECT_EQ(EngineText::DeviceType(vk::PhysicalDeviceType::eDiscreteGpu), "DiscreteGpu");
  EXPECT_EQ(EngineText::DeviceType(vk::PhysicalDeviceType::eCpu), "Cpu");
  // A value outside the enum is written as "invalid" with its hex value in parentheses.
  EXPECT_EQ(EngineText::DeviceType(static_cast<vk::PhysicalDeviceType>(0x7f)), "invalid ( 7f )");
  EXPECT_EQ(EngineText::HeapFlags({}), "{}");
  EXPECT_EQ(EngineText::HeapFlags(Heap::eDeviceLocal | Heap::eMultiInstance), "DeviceLocal | MultiInstance");
  EXPECT_EQ(EngineText::MemoryProperties({}), "{}");
  // Flags come out in a fixed order, not in the order they were ORed together.
  EXPECT_EQ(EngineText::MemoryProperties(Memory::eHostCached | Memory::eDeviceLocal | Memory::eProtected),
            "DeviceLocal | HostCached | Protected");
}

}  // namespace
}  // namespace vorn
