// The engine end to end on lavapipe under the validation referee: frames cleared into an offscreen output.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/GraphicsEngine.h"
#include "framework/threading/MainThread.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputOffscreen.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {
namespace {

// Clears the first output of the frame to one colour.
class ClearPass : public RenderPass {
 public:
  explicit ClearPass(std::array<float, 4> colour) : colour_(colour) {}
  // Takes the output image from the OutputSetup on the blackboard; the assertion fails the test
  // when a frame has no output.
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override {
    const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
    ASSERT_TRUE(setup && setup->count > 0);
    builder.AddOutput(setup->entries[0].image, vk::ClearValue(vk::ClearColorValue(colour_)),
                      vk::PipelineStageFlagBits::eColorAttachmentOutput);
  }
  // Draws nothing, so the pixels come only from the clear declared in Setup.
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}

 private:
  std::array<float, 4> colour_;
};

class ClearStrategy : public RenderStrategy {
 public:
  // Counting builds shows the graph is rebuilt once per rendered frame: five frames give five
  // builds.
  void Build(FrameGraph& graph, FrameBlackboard&) override {
    ++builds;
    graph.AddPass(pass);
  }
  void AfterExecution(FrameBlackboard&) override { ++afterExecutions; }

  // Opaque green, so every pixel read back must be 0, 255, 0, 255.
  ClearPass pass{{0.0f, 1.0f, 0.0f, 1.0f}};
  int builds = 0;
  int afterExecutions = 0;
};

class GraphicsEngineTest : public VulkanFixture {
 protected:
  // MainThread::Get is called and openOnSetUp_ cleared before the base SetUp runs.
  void SetUp() override {
    MainThread::Get();
    openOnSetUp_ = false;
    VulkanFixture::SetUp();
  }
  std::unique_ptr<GraphicsEngine> CreateEngine() {
    return GraphicsEngine::Create(TestIdentity(), ValidatedRequirements(), DeviceRequirements());
  }
  // Registers an offscreen type of the given size, creates an output from its first create info,
  // then finds it through the visitor; found stays null when the visited output is not offscreen,
  // which callers assert against.
  static GfxOutputOffscreen* AddOffscreen(GraphicsEngine& engine, uint32_t width, uint32_t height) {
    GfxOutputManager& outputs = engine.Outputs();
    const GfxOutputTypeHandle type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(width, height));
    auto infos = outputs.EnumerateCreateInfos(type);
    const GfxOutputHandle output = outputs.CreateOutput(*infos.at(0));
    struct Find : GfxOutputManagerVisitor {
      void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputOffscreen*>(&visited); }
      GfxOutputOffscreen* found = nullptr;
    } find;
    outputs.VisitOutput(output, find);
    return find.found;
  }
};

TEST_F(GraphicsEngineTest, FramesClearIntoAnOffscreenOutput) {
  std::unique_ptr<GraphicsEngine> engine = CreateEngine();
  ASSERT_NE(engine, nullptr);
  ClearStrategy strategy;
  // RenderFrame returns false and never calls Build while no output exists.
  EXPECT_FALSE(engine->RenderFrame(strategy));  // no output yet: the strategy is not asked
  EXPECT_EQ(strategy.builds, 0);

  GfxOutputOffscreen* offscreen = AddOffscreen(*engine, 32, 16);
  ASSERT_NE(offscreen, nullptr);
  for (int frame = 0; frame < 5; ++frame) EXPECT_TRUE(engine->RenderFrame(strategy)) << frame;
  EXPECT_EQ(strategy.builds, 5);
  EXPECT_EQ(strategy.afterExecutions, 5);
  std::vector<uint8_t> rgba;
  // 32 by 16 RGBA gives 2048 bytes, and every pixel is checked.
  ASSERT_TRUE(offscreen->ReadLastImage(rgba));
  ASSERT_EQ(rgba.size(), 32u * 16u * 4u);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i + 0], 0) << i;
    ASSERT_EQ(rgba[i + 1], 255) << i;
    ASSERT_EQ(rgba[i + 2], 0) << i;
    ASSERT_EQ(rgba[i + 3], 255) << i;
  }
  engine.reset();  // the fixture fails the test on any validation error, teardown included
}

}  // namespace
}  // namespace vorn
