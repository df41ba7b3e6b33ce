// The engine on a real window of the X server: failed frames must give every acquired swapchain image
// back, or the swapchain runs out and the next acquisition blocks the render thread for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputRequirements.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/VulkanSwapchain.h"
#include "output/native/linux/GlfwMessagePump.h"
#include "tests/framework/engine/EngineTestSupport.h"
#include "tests/output/XServerProbe.h"
#include "tests/support/VulkanCallSeam.h"

namespace vorn {
namespace {

using test::FailingFrames;
using test::LambdaStrategy;

// A hang is the failure this test looks for: end the program with a message instead of waiting for ever.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "Watchdog: the engine hung (an acquisition never returned).\n");
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

class GraphicsEngineWindowTest : public test::EngineFixture {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set";
    test::EngineFixture::SetUp();
  }
  void Pump() {
    Message message;
    while (pump_.PeekNext(message)) pump_.Dispatch(message);
  }
  // An engine that can present, with one framed window of this title and rectangle (mailbox: acquisition
  // order is the driver's, not round robin) in output_; null after a failure.
  std::unique_ptr<GraphicsEngine> WindowEngine(const char* title, GfxRect rect) {
    InstanceRequirements instance;
    EXPECT_TRUE(GfxOutputRequirements::AddInstanceExtensions(instance));
    DeviceRequirements device;
    GfxOutputRequirements::AddDeviceExtensions(device);
    std::unique_ptr<GraphicsEngine> engine = CreateEngine(std::move(instance), std::move(device));
    if (!engine) return nullptr;
    GfxOutputTypeDisplay type;
    auto infos = type.EnumerateCreateInfos(GfxOutputTypeHandle());
    if (infos.empty()) return nullptr;
    auto& info = static_cast<GfxOutputCreateInfoDisplay&>(*infos.back());
    info.title = title;
    info.rect = rect;
    info.framed = 1;
    info.vsync = 0;
    output_ = engine->Outputs().CreateOutput(info);
    return output_.IsValid() ? std::move(engine) : nullptr;
  }
  GlfwMessagePump pump_;
  GfxOutputHandle output_;
};

TEST_F(GraphicsEngineWindowTest, TenFailedFramesInARowThenNormalFramesNeitherHangNorBreakTheSwapchain) {
  std::unique_ptr<GraphicsEngine> engine = WindowEngine("Engine failed frames", {60, 60, 380, 300});
  ASSERT_NE(engine, nullptr);
  const GfxOutputHandle output = output_;
  struct Find : GfxOutputManagerVisitor {
    void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputDisplay*>(&visited); }
    GfxOutputDisplay* found = nullptr;
  } find;
  engine->Outputs().VisitOutput(output, find);
  ASSERT_NE(find.found, nullptr);

  FailingFrames frames;
  LambdaStrategy& strategy = frames.strategy;

  {
    Watchdog watchdog(std::chrono::seconds(60));
    for (frames.frame = 0; frames.frame < 10; ++frames.frame) {
      Pump();
      EXPECT_FALSE(engine->RenderFrame(strategy)) << frames.frame;
      EXPECT_TRUE(engine->LastFrameHadTargets()) << frames.frame;  // the swapchain kept handing out images
    }
    frames.fail = false;
    for (int more = 0; more < 10; ++more) {
      Pump();
      EXPECT_TRUE(engine->RenderFrame(strategy)) << more;
    }
  }
  EXPECT_EQ(strategy.afterExecutions, 20);
  EXPECT_TRUE(find.found->HasSwapchain());

  XServerProbe probe;
  ASSERT_TRUE(probe.IsOpen());
  bool shown = false;
  for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
    // Other tests' windows may cover ours for a moment: raise it and draw once more.
    find.found->Window().SetZOrder(2);
    Pump();
    EXPECT_TRUE(engine->RenderFrame(strategy));
    engine->Device()->WaitIdle();
    shown = probe.Pixel(find.found->Window(), 10, 10) == 0x00FF00u &&
            probe.Pixel(find.found->Window(), 310, 230) == 0x00FF00u;
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(engine->Outputs().RemoveOutput(output));
  engine.reset();
}

// A window whose images do not come free (lost, covered, a stalled presentation engine) must not hold the
// render thread: every acquisition and its wait have a limit, a frame without an image is skipped, and the
// same swapchain is asked again, the image already handed out waited for rather than a second one asked.
TEST_F(GraphicsEngineWindowTest, AcquisitionWaitsWithALimitAndAFrameWithoutAnImageIsTriedAgain) {
  std::unique_ptr<GraphicsEngine> engine = WindowEngine("Engine acquisition limit", {80, 80, 200, 150});
  ASSERT_NE(engine, nullptr);
  const GfxOutputHandle output = output_;

  FailingFrames frames;
  frames.fail = false;
  LambdaStrategy& strategy = frames.strategy;
  test::VulkanCallSeam seam;
  {
    Watchdog watchdog(std::chrono::seconds(60));
    Pump();
    ASSERT_TRUE(engine->RenderFrame(strategy));

    // The driver reports no image within the limit three times.
    int timeouts = 3;
    seam.acquireResult = [&] { return timeouts-- > 0 ? VK_TIMEOUT : VK_SUCCESS; };
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_FALSE(engine->RenderFrame(strategy)) << frame;
      EXPECT_FALSE(engine->LastFrameHadTargets()) << frame;
    }
    // No rebuild happened (that needs the main thread's timer, not pumped here): the next frame draws.
    EXPECT_TRUE(engine->RenderFrame(strategy));

    // The image is handed out but not free within the limit: the next frame waits for that one.
    const size_t acquisitions = seam.AcquireTimeouts().size();
    seam.timeOutLimitedFenceWaits = 1;
    EXPECT_FALSE(engine->RenderFrame(strategy));
    EXPECT_EQ(seam.AcquireTimeouts().size(), acquisitions + 1);
    EXPECT_TRUE(engine->RenderFrame(strategy));
    EXPECT_EQ(seam.AcquireTimeouts().size(), acquisitions + 1);
    EXPECT_TRUE(engine->RenderFrame(strategy));
  }
  const std::vector<uint64_t> limits = seam.AcquireTimeouts();
  ASSERT_FALSE(limits.empty());
  for (uint64_t limit : limits) EXPECT_EQ(limit, VulkanSwapchain::kAcquireLimitNs);
  engine->Device()->WaitIdle();
  EXPECT_TRUE(engine->Outputs().RemoveOutput(output));
  engine.reset();
}

}  // namespace
}  // namespace vorn
