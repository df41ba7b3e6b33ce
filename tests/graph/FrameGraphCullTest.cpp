// Culling keeps exactly the passes whose writes reach a registered output, transitively.
#include <gtest/gtest.h>

#include "GraphTestSupport.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

using test::kColourStage;
using test::kFragmentStage;
using test::kReadLayout;

// Images a case's passes refer to: "out" and "out2" are registered outputs, letters are transient images
// made by the first pass that writes them.
struct Step {
  std::vector<std::string> reads;
  std::vector<std::string> writes;
};

struct CullCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<size_t> kept;
  int discarded;  // 0: no warning
};

class FrameGraphCullTest : public ::testing::TestWithParam<CullCase> {};

TEST_P(FrameGraphCullTest, KeepsPassesThatFeedAnOutput) {
  const CullCase& c = GetParam();
  LogCapture log;
  test::Frame frame;
  std::map<std::string, FrameGraphImage> images;
  // Every registered output must be rendered to, so only the outputs a case writes are registered.
  for (const Step& step : c.steps) {
    for (const std::string& name : step.writes) {
      if (name.starts_with("out") && !images.count(name)) images[name] = frame.Output(64, 32, 1.0f);
    }
  }
  for (const Step& step : c.steps) {
    frame.Add([&](PassBuilder& builder) {
      for (const std::string& name : step.reads) builder.AddInput(images.at(name), kFragmentStage, kReadLayout);
      for (const std::string& name : step.writes) {
        auto it = images.find(name);
        if (it != images.end()) {
          builder.AddOutput(it->second, std::nullopt, kColourStage);
        } else {
          images[name] =
              builder.CreateOutput(test::Image2D(64, 32), vk::ClearValue{}, kColourStage, test::kColourLayout);
        }
      }
    });
  }
  ASSERT_TRUE(frame.graph.Compile());
  EXPECT_EQ(frame.Kept(), c.kept);
  const std::string warning =
      "FrameGraph discarded " + std::to_string(c.discarded) + " passes due to their output not being used.";
  EXPECT_EQ(log.Contains(LogWarning, warning), c.discarded > 0);
  EXPECT_EQ(log.ContainsText(LogWarning, "FrameGraph discarded"), c.discarded > 0);
  EXPECT_EQ(frame.graph.Plan().passes.size(), c.kept.size());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FrameGraphCullTest,
    ::testing::Values(CullCase{"OnlyOutput", {{{}, {"out"}}}, {0}, 0},
                      CullCase{"UnreadTransient", {{{}, {"a"}}, {{}, {"out"}}}, {1}, 1},
                      CullCase{"ChainToOutput", {{{}, {"a"}}, {{"a"}, {"b"}}, {{"b"}, {"out"}}}, {0, 1, 2}, 0},
                      CullCase{"ChainToNowhere", {{{}, {"a"}}, {{"a"}, {"b"}}, {{}, {"out"}}}, {2}, 2},
                      // The reader comes first, so the later writer feeds nobody.
                      CullCase{"WriterAfterReader", {{{}, {"out"}}, {{}, {"a"}}}, {0}, 1},
                      // One of two outputs reaching a registered output keeps the pass.
                      CullCase{"SecondWriteFeedsOutput", {{{}, {"a", "b"}}, {{"b"}, {"out"}}}, {0, 1}, 0},
                      // A reader that is itself culled keeps nothing alive.
                      CullCase{"ReaderCulled", {{{}, {"a"}}, {{"a"}, {"b"}}, {{}, {"out2"}}}, {2}, 2},
                      CullCase{"TwoOutputsTwoChains",
                               {{{}, {"a"}}, {{}, {"b"}}, {{"a"}, {"out"}}, {{"b"}, {"out2"}}},
                               {0, 1, 2, 3},
                               0},
                      // Drawing over an image without clearing it loads the earlier pass's result.
                      CullCase{"LaterWriterLoadsIt", {{{}, {"a"}}, {{}, {"out", "a"}}}, {0, 1}, 0},
                      CullCase{"NoOutputsAtAll", {{{}, {}}, {{}, {"out"}}}, {1}, 1}),
    [](const ::testing::TestParamInfo<CullCase>& info) { return std::string(info.param.name); });

// An OpenGL pass draws into an external image outside Vulkan: whether it is kept depends on who reads it.
TEST(FrameGraphCullSideOutputTest, APassWritingAnImageOutsideVulkanLivesAsLongAsALaterPassReadsIt) {
  struct Case {
    const char* name;
    bool readerFirst;
    bool read;
    std::vector<size_t> kept;  // by position: the side writer is added as pass 0 unless the reader comes first
  };
  const Case cases[] = {
      {"ReadByTheOutputPass", false, true, {0, 1}},
      {"NotRead", false, false, {1}},
      {"ReadOnlyBeforeItIsWritten", true, true, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    test::Frame frame;
    const FrameGraphImage shared = frame.graph.RegisterExternalInput(frame.device.AddEngineImage(test::Image2D(8, 8)));
    const FrameGraphImage out = frame.Output();
    auto reader = [&] {
      frame.Add([&](PassBuilder& b) {
        if (c.read) b.AddInput(shared, kFragmentStage, kReadLayout);
        b.AddOutput(out, std::nullopt, kColourStage);
      });
    };
    if (c.readerFirst) reader();
    frame.Add([&](PassBuilder& b) { b.AddSideOutput(shared); });
    if (!c.readerFirst) reader();
    ASSERT_TRUE(frame.graph.Compile());
    EXPECT_EQ(frame.Kept(), c.kept);
    // Nothing to transition: the writer leaves the image in the layout it was registered with.
    for (const PassPlan& step : frame.graph.Plan().passes)
      for (const ImageBarrier& barrier : step.barriers) EXPECT_NE(barrier.image, shared);
  }
}

TEST(FrameGraphCullScaleTest, PassTakesTheScaleOfTheOutputItFeeds) {
  test::Frame frame;
  const FrameGraphImage window1 = frame.Output(64, 32, 1.5f);
  const FrameGraphImage window2 = frame.Output(64, 32, 2.0f);
  FrameGraphImage a;
  frame.Add([&](PassBuilder& b) { a = b.CreateOutput(test::Image2D(64, 32), {}, kColourStage, test::kColourLayout); });
  // Writes both outputs: the first in its output order decides.
  frame.Add([&](PassBuilder& b) {
    b.AddInput(a, kFragmentStage, kReadLayout);
    b.AddOutput(window2, std::nullopt, kColourStage);
    b.AddOutput(window1, std::nullopt, kColourStage);
  });
  ASSERT_TRUE(frame.graph.Compile());
  ASSERT_EQ(frame.graph.Passes().size(), 2u);
  EXPECT_FLOAT_EQ(frame.graph.Passes()[0].uiScale, 2.0f);  // through its reader
  EXPECT_FLOAT_EQ(frame.graph.Passes()[1].uiScale, 2.0f);
}

TEST(FrameGraphCompileTest, FailsWithoutOutputsOrFence) {
  {
    LogCapture log;
    test::Frame frame;
    frame.Add([&](PassBuilder& b) { b.CreateOutput(test::Image2D(8, 8), {}, kColourStage, test::kColourLayout); });
    EXPECT_FALSE(frame.graph.Compile());
    EXPECT_TRUE(log.Contains(LogError, "FrameGraph compilation failed, no outputs have been registered."));
    EXPECT_EQ(frame.device.fencesCreated, 0);
  }
  {
    LogCapture log;
    test::Frame frame;
    frame.device.failFence = true;
    const FrameGraphImage out = frame.Output();
    frame.Add([&](PassBuilder& b) { b.AddOutput(out, std::nullopt, kColourStage); });
    EXPECT_FALSE(frame.graph.Compile());
    EXPECT_TRUE(log.Contains(LogError, "FrameGraph compilation failed, failed creating output synchronization."));
    // No fence was made, so Reset has none to release.
    frame.graph.Reset();
    EXPECT_TRUE(frame.device.fenceReleases.empty());
  }
}

TEST(FrameGraphCompileTest, ResetReleasesTheUnsubmittedFenceWithoutWaiting) {
  test::Frame frame;
  const FrameGraphImage out = frame.Output();
  frame.Add([&](PassBuilder& b) { b.AddOutput(out, std::nullopt, kColourStage); });
  ASSERT_TRUE(frame.graph.Compile());
  EXPECT_EQ(frame.device.fencesCreated, 1);
  frame.graph.Reset();
  EXPECT_EQ(frame.device.fenceReleases, std::vector<bool>{false});
  EXPECT_TRUE(frame.graph.Passes().empty());
  // Handles of the old frame no longer resolve.
  EXPECT_EQ(frame.graph.FindImage(out), nullptr);
  frame.graph.Reset();
  EXPECT_EQ(frame.device.fenceReleases.size(), 1u);
}

}  // namespace
}  // namespace vorn
