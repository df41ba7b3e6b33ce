// The run loop in this process: start-up failures and their codes, a run on an offscreen output that
// ends after a number of frames, and a render loop that waits while no output gives it a target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/shaders/ShaderManager.h"
#include "framework/DrawContext2D.h"
#include "framework/Example.h"
#include "framework/PublishedIdentity.h"
#include "framework/RenderThread.h"
#include "threading/MainThread.h"
#include "graph/FrameGraph.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputOffscreen.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "tests/framework/FrameworkFixture.h"
#include "tests/support/VulkanFixture.h"
#include "tests/support/XProbe.h"

namespace vorn {
namespace {

class ExampleTest : public VulkanFixture {
 public:
  InstanceRequirements Validated(InstanceRequirements requirements) {
    return ValidatedRequirements(std::move(requirements));
  }

 protected:
  void SetUp() override {
    // Logs and the pipeline cache go to a folder of the test's own.
    setenv("XDG_DATA_HOME", ::testing::TempDir().c_str(), 1);
    MainThread::Get();
    openOnSetUp_ = false;
    VulkanFixture::SetUp();
  }
};

class TestExample : public Example {
 public:
  explicit TestExample(ExampleTest& fixture) : Example("FrameworkTest"), fixture_(fixture) {}
  ~TestExample() override = default;

  void ConfigureInstance(InstanceRequirements& requirements) override {
    requirements = fixture_.Validated(requirements);
  }
  void ConfigureDevice(DeviceRequirements& requirements) override {
    // No device offers it, so no device is suitable and the engine cannot be made.
    if (failEngine) requirements.RequireExtension("VK_VORN_no_such_extension");
  }
  bool SetupOutputs(GfxOutputManager& outputs) override {
    if (displayOutput) {
      windowTitle_ = "FrameworkTest " + std::to_string(getpid());
      return Example::SetupOutputs(outputs);
    }
    if (!makeOutput) return true;
    const GfxOutputTypeHandle type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(64, 64));
    auto infos = outputs.EnumerateCreateInfos(type);
    const GfxOutputHandle output = outputs.CreateOutput(*infos.at(0));
    struct Find : GfxOutputManagerVisitor {
      void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputOffscreen*>(&visited); }
      GfxOutputOffscreen* found = nullptr;
    } find;
    outputs.VisitOutput(output, find);
    offscreen = find.found;
    return offscreen != nullptr;
  }
  bool Initialize() override {
    ++initializeCalls;
    pass.draw = [this](RenderPassRenderer& renderer) {
      DrawContext2D context(renderer);
      context.imageBlendMode = BlendOff;
      // The default green image over the left half.
      context.DrawImage(Defaults().images[DefaultImages::Green], -1.0f, -1.0f, 1.0f, 2.0f);
    };
    pass.clear = {1.0f, 0.0f, 0.0f, 1.0f};
    return initializeResult;
  }
  void Deinitialize() override {
    ++deinitializeCalls;
    outputsAtDeinitialize = Engine()->Outputs().OutputCount();
  }
  void SetTime(float seconds, float delta) override {
    Example::SetTime(seconds, delta);
    timeWentBack = timeWentBack || seconds < lastSeconds;
    lastSeconds = seconds;
    turns.fetch_add(1);
  }
  void Build(FrameGraph& graph, FrameBlackboard&) override { graph.AddPass(pass); }
  void AfterExecution(FrameBlackboard&) override {
    if (++frames == frameLimit) MainThread::Get().RequestStop();
    if (frames == closeAndHoldFrame) CloseAndHold();
  }
  void BeforeRenderThreadJoin() override { released = true; }
  using Example::SetOverlayAtStart;

  // Asks the window manager's way for the window to close, then keeps this frame from ending until the
  // main loop has ended (or 20 s went by).
  void CloseAndHold() {
    XProbe x;
    const unsigned long window = x.FindWindow(windowTitle_, std::chrono::seconds(30), getpid());
    if (window == 0) {
      MainThread::Get().RequestStop();
      return;
    }
    x.SendDeleteWindow(window);
    closeSent = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!released && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    holdTimedOut = !released;
  }

  ExampleTest& fixture_;
  bool failEngine = false;
  bool makeOutput = true;
  // The framework's own framed window on the X server instead of the offscreen output.
  bool displayOutput = false;
  int closeAndHoldFrame = 0;
  std::atomic<bool> released{false};
  bool closeSent = false;
  bool holdTimedOut = false;
  size_t outputsAtDeinitialize = 0;
  bool initializeResult = true;
  int initializeCalls = 0;
  int deinitializeCalls = 0;
  int frames = 0;
  int frameLimit = 8;
  float lastSeconds = 0.0f;
  bool timeWentBack = false;
  std::atomic<int> turns{0};
  DrawPass pass;
  GfxOutputOffscreen* offscreen = nullptr;
};

TEST_F(ExampleTest, RunsFramesUntilStoppedAndShutsDownInOrder) {
  auto example = std::make_unique<TestExample>(*this);
  EXPECT_EQ(PublishedApplicationIdentity().applicationName, "FrameworkTest");
  EXPECT_EQ(PublishedApplicationIdentity().organisation, "vavaro");
  EXPECT_EQ(PublishedApplicationIdentity().build, 2u);
  ASSERT_EQ(example->Run(), 0);
  EXPECT_EQ(example->initializeCalls, 1);
  EXPECT_EQ(example->deinitializeCalls, 1);
  EXPECT_GE(example->frames, example->frameLimit);
  EXPECT_FALSE(example->timeWentBack);
  EXPECT_EQ(example->Renderer(), nullptr) << "the render thread is gone after Run";
  ASSERT_NE(example->Engine(), nullptr) << "Run leaves the engine to the destructor";
  for (const ImageHandle& image : example->Defaults().images) EXPECT_TRUE(image.IsValid());
  EXPECT_NE(example->Fonts(), nullptr);
  // No "Resources/Shaders/" here: the embedded bins alone serve the framework's own program.
  EXPECT_TRUE(example->Engine()->Shaders().GetProgram("VS_FULL_SCREEN_FS_COLORED.prog").IsValid());
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(example->offscreen->ReadLastImage(rgba));
  // Left half the default green image, right half the clear colour.
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
  const size_t right = (32 * 64 + 63) * 4;
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + right, rgba.begin() + right + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  example.reset();
}

TEST_F(ExampleTest, OverlayShownFromTheStartDrawsOverTheApplication) {
  auto example = std::make_unique<TestExample>(*this);
  example->SetOverlayAtStart(true);
  example->pass.clear = {0.0f, 0.0f, 0.0f, 1.0f};
  ASSERT_EQ(example->Run(), 0);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(example->offscreen->ReadLastImage(rgba));
  // The overlay's white text in the right half, which the application leaves red.
  bool white = false;
  for (size_t y = 0; y < 64 && !white; ++y)
    for (size_t x = 32; x < 64 && !white; ++x) {
      const uint8_t* p = &rgba[(y * 64 + x) * 4];
      white = p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  EXPECT_TRUE(white);
}

TEST_F(ExampleTest, EngineFailureEndsWithMinusOneBeforeTheApplicationStarts) {
  auto example = std::make_unique<TestExample>(*this);
  example->failEngine = true;
  EXPECT_EQ(example->Run(), Example::kExitEngine);
  EXPECT_EQ(example->initializeCalls, 0);
  EXPECT_EQ(example->deinitializeCalls, 0);
  EXPECT_EQ(example->Engine(), nullptr);
}

TEST_F(ExampleTest, FailedInitializeEndsWithMinusFiveWithoutRenderThreadOrDeinitialize) {
  auto example = std::make_unique<TestExample>(*this);
  example->initializeResult = false;
  EXPECT_EQ(example->Run(), Example::kExitInitialize);
  EXPECT_EQ(example->initializeCalls, 1);
  EXPECT_EQ(example->deinitializeCalls, 0);
  EXPECT_EQ(example->turns.load(), 0) << "no frame was attempted";
}

TEST_F(ExampleTest, RenderLoopWaitsWhileNoOutputGivesATarget) {
  // No output at all: every frame finds no target, and the close detector ends the run after ~100 ms.
  auto example = std::make_unique<TestExample>(*this);
  example->makeOutput = false;
  ASSERT_EQ(example->Run(), 0);
  EXPECT_EQ(example->frames, 0);
  EXPECT_GT(example->turns.load(), 0);
  // Waiting 10 ms a turn allows a few dozen turns in that time; a spinning loop makes many thousands.
  EXPECT_LT(example->turns.load(), 200);
}

// Closing the window asks for the stop Escape asks for: the main loop ends without waiting for the
// frame under way, and the window's output stays until the application has let go of everything.
TEST_F(ExampleTest, CloseRequestEndsTheRunWithoutWaitingForTheFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY)";
  auto example = std::make_unique<TestExample>(*this);
  example->displayOutput = true;
  example->frameLimit = 0;
  example->closeAndHoldFrame = 3;
  ASSERT_EQ(example->Run(), 0);
  EXPECT_TRUE(example->closeSent) << "the window was not found";
  EXPECT_FALSE(example->holdTimedOut) << "the main loop waited for the held frame";
  EXPECT_EQ(example->deinitializeCalls, 1);
  EXPECT_EQ(example->outputsAtDeinitialize, 1u);
}

struct WindowRectCase {
  GfxRect workArea;
  GfxRect window;
};

TEST(ExampleWindowRect, WorkAreaLessATenthStaysCentred) {
  const WindowRectCase cases[] = {
      {{0, 0, 1920, 1080}, {96, 54, 1824, 1026}},
      // Odd tenths: each side takes half, coordinates truncated.
      {{0, 0, 1915, 1075}, {95, 53, 1819, 1021}},
      {{-1920, 0, 0, 1080}, {-1824, 54, -96, 1026}},
      // An inverted area would turn negative: it collapses to its centre.
      {{100, 100, 50, 50}, {75, 75, 75, 75}},
  };
  for (const WindowRectCase& c : cases) {
    const GfxRect got = Example::CentredWindowRect(c.workArea);
    EXPECT_EQ(got, c.window) << got.left << " " << got.top << " " << got.right << " " << got.bottom;
  }
}

}  // namespace
}  // namespace vorn
