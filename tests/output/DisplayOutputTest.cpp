// Display outputs over fake windows and swapchains: creation from the display type's create infos,
// the silent rebuild after a failed acquisition, minimised windows and the UI scale.
#include <gtest/gtest.h>

#include <thread>

#include "output/GfxDisplayEnumeration.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "output/VulkanSwapchain.h"
#include "tests/output/FakeDisplaySource.h"
#include "tests/output/FakeWindow.h"
#include "tests/output/OutputFakes.h"
#include "tests/support/VulkanFixture.h"
#include "threading/MainThread.h"
#include "threading/ProgramClock.h"

namespace vorn {
namespace {

class DisplayOutputTest : public VulkanFixture {
 protected:
  void SetUp() override {
    MainThread::Get();
    VulkanFixture::SetUp();
  }

  // Windows that take their DPI from the fake monitors and make fake swapchains.
  GfxWindowFactory Factory() {
    return [this](const GfxRect& rect, const std::string& title, bool borderless, void*) {
      const float dpi = FindDisplayForRect(rect, displays).uiScale * 96.0f;
      auto window = std::make_unique<FakeWindow>(rect, dpi, title, borderless);
      window->makeSwapchain = [this](Logger*, VulkanDevice&,
                                     const SwapchainSettings&) -> std::unique_ptr<GfxSwapchain> {
        if (!control.createSucceeds) return nullptr;
        return std::make_unique<FakeSwapchain>(control);
      };
      lastWindow = window.get();
      return window;
    };
  }

  std::unique_ptr<GfxOutputCreateInfoDisplay> InfoFor(size_t display) {
    GfxOutputTypeDisplay type(displays, Factory());
    auto infos = type.EnumerateCreateInfos(GfxOutputTypeHandle());
    return std::unique_ptr<GfxOutputCreateInfoDisplay>(
        static_cast<GfxOutputCreateInfoDisplay*>(infos.at(display).release()));
  }

  static GfxOutputDisplay* DisplayOf(GfxOutputManager& manager, const GfxOutputHandle& output) {
    struct Find : GfxOutputManagerVisitor {
      void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputDisplay*>(&visited); }
      GfxOutputDisplay* found = nullptr;
    } find;
    manager.VisitOutput(output, find);
    return find.found;
  }

  static void RunTimers() { MainThread::Get().Timers().RunDue(ProgramClock::NowNs() + 1); }

  FakeDisplaySource displays{{
      FakeDisplaySource::Monitor("RIGHT", {1920, 0, 3840, 1080}, true, 144.0f),
      FakeDisplaySource::Monitor("LEFT", {0, 0, 1920, 1080}),
  }};
  FakeSwapchainControl control;
  FakeWindow* lastWindow = nullptr;
};

TEST_F(DisplayOutputTest, DisplayTypeOffersEachMonitorWithDefaults) {
  GfxOutputManager manager(Device());
  const GfxOutputTypeHandle type =
      manager.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>(displays, Factory()));
  const GfxOutputTypeHandle offscreen = manager.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(64, 64));

  const auto infos = manager.EnumerateCreateInfos(type);
  ASSERT_EQ(infos.size(), 2u);
  const char* expectedOrder[] = {"RIGHT", "LEFT"};
  for (size_t i = 0; i < infos.size(); ++i) {
    const auto* info = dynamic_cast<const GfxOutputCreateInfoDisplay*>(infos[i].get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->display.deviceName, expectedOrder[i]);
    EXPECT_EQ(info->outputType, type);
    EXPECT_EQ(info->title, "Display Output");
    EXPECT_EQ(info->rect, info->display.monitorRect);
    EXPECT_EQ(info->background, (GfxColor{0, 0, 0}));
    EXPECT_EQ(info->framed, 0);
    EXPECT_EQ(info->zOrder, 0);
    EXPECT_EQ(info->vsync, 1);
    EXPECT_EQ(info->noTearing, 1);
    EXPECT_EQ(info->parentWindow, nullptr);
  }
  // Every type, in registration order.
  const auto all = manager.EnumerateCreateInfos();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_NE(dynamic_cast<const GfxOutputCreateInfoDisplay*>(all[1].get()), nullptr);
  EXPECT_EQ(dynamic_cast<const GfxOutputCreateInfoDisplay*>(all[2].get()), nullptr);
  EXPECT_EQ(manager.EnumerateCreateInfos(offscreen).size(), 1u);
}

TEST_F(DisplayOutputTest, CreationAppliesTheCreateInfoAndShowsTheWindowLast) {
  GfxOutputManager manager(Device());
  auto info = InfoFor(1);
  info->title = "Kavrin";
  info->framed = 1;
  info->background = {10, 20, 30};
  info->zOrder = 1;
  const GfxOutputHandle output = manager.CreateOutput(*info);
  ASSERT_TRUE(output.IsValid());
  ASSERT_NE(lastWindow, nullptr);
  EXPECT_EQ(lastWindow->GetTitle(), "Kavrin");
  EXPECT_FALSE(lastWindow->IsBorderless());
  EXPECT_EQ(lastWindow->GetBackgroundColor(), (GfxColor{10, 20, 30}));
  EXPECT_EQ(lastWindow->zOrder, 1);
  EXPECT_TRUE(lastWindow->shown);
  EXPECT_EQ(lastWindow->lastLogger, &Logger::Get());  // the first attempt reports its failures
  EXPECT_EQ(control.created, 1);

  control.createSucceeds = false;
  EXPECT_FALSE(manager.CreateOutput(*info).IsValid());
  EXPECT_EQ(manager.OutputCount(), 1u);
}

TEST_F(DisplayOutputTest, FailedAcquireStartsTheRetryTimerWhichRebuildsSilentlyAndStopsItself) {
  GfxOutputManager manager(Device());
  auto info = InfoFor(0);
  const GfxOutputHandle output = manager.CreateOutput(*info);
  GfxOutputDisplay* display = DisplayOf(manager, output);
  ASSERT_NE(display, nullptr);

  control.acquireSucceeds = false;
  std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
  EXPECT_TRUE(targets.empty());
  manager.PresentTargets(targets);
  EXPECT_FALSE(display->HasSwapchain());
  EXPECT_EQ(control.destroyed, 1);
  EXPECT_TRUE(display->IsRegistered());

  // Without a swapchain the output sits frames out; a failed rebuild keeps the timer going.
  control.acquireSucceeds = true;
  control.createSucceeds = false;
  EXPECT_TRUE(manager.AcquireTargets().empty());
  manager.PresentTargets({});
  RunTimers();
  EXPECT_FALSE(display->HasSwapchain());
  EXPECT_TRUE(display->IsRegistered());
  EXPECT_EQ(lastWindow->lastLogger, nullptr);

  control.createSucceeds = true;
  RunTimers();
  EXPECT_TRUE(display->HasSwapchain());
  EXPECT_FALSE(display->IsRegistered());
  EXPECT_EQ(lastWindow->lastLogger, nullptr);  // repeated attempts stay out of the log
  EXPECT_EQ(control.created, 2);

  targets = manager.AcquireTargets();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].target.finalLayout, vk::ImageLayout::ePresentSrcKHR);
  manager.PresentTargets(targets);
  EXPECT_EQ(control.presents, 1);
}

// An image that has not come free yet is no reason to rebuild: the frame is skipped and the same swapchain
// asked again.
TEST_F(DisplayOutputTest, AnImageNotFreeYetSkipsTheFrameAndKeepsTheSwapchain) {
  GfxOutputManager manager(Device());
  auto info = InfoFor(0);
  const GfxOutputHandle output = manager.CreateOutput(*info);
  GfxOutputDisplay* display = DisplayOf(manager, output);
  ASSERT_NE(display, nullptr);

  control.acquireNotYet = true;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_TRUE(manager.AcquireTargets().empty());
    manager.PresentTargets({});
  }
  EXPECT_TRUE(display->HasSwapchain());
  EXPECT_FALSE(display->IsRegistered());  // no rebuild timer
  EXPECT_EQ(control.destroyed, 0);

  control.acquireNotYet = false;
  const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
  EXPECT_EQ(targets.size(), 1u);
  manager.PresentTargets(targets);
  EXPECT_EQ(control.acquires, 4);
  EXPECT_EQ(control.created, 1);
}

TEST_F(DisplayOutputTest, MinimisedWindowHasNoSwapchainUntilRestored) {
  GfxOutputManager manager(Device());
  auto info = InfoFor(0);
  const GfxOutputHandle output = manager.CreateOutput(*info);
  GfxOutputDisplay* display = DisplayOf(manager, output);
  ASSERT_NE(display, nullptr);

  lastWindow->SetMinimised(true);
  EXPECT_TRUE(manager.AcquireTargets().empty());  // even though the swapchain would still hand out images
  manager.PresentTargets({});
  EXPECT_FALSE(display->HasSwapchain());
  const int requests = lastWindow->swapchainRequests;
  RunTimers();
  RunTimers();
  EXPECT_EQ(lastWindow->swapchainRequests, requests);  // no attempt while there is nothing to show
  EXPECT_TRUE(display->IsRegistered());

  lastWindow->SetMinimised(false);
  RunTimers();
  EXPECT_TRUE(display->HasSwapchain());
  EXPECT_FALSE(display->IsRegistered());
  EXPECT_EQ(manager.AcquireTargets().size(), 1u);
  manager.PresentTargets({});
}

TEST_F(DisplayOutputTest, UIScaleFollowsTheMonitorDpi) {
  GfxOutputManager manager(Device());
  auto onPrimary = InfoFor(0);  // 144 DPI
  auto onLeft = InfoFor(1);     // 96 DPI
  const GfxOutputHandle scaled = manager.CreateOutput(*onPrimary);
  const GfxOutputHandle plain = manager.CreateOutput(*onLeft);
  FakeOutputRecord record;
  FakeOutputCreateInfo fakeInfo(record);
  const GfxOutputHandle other = manager.CreateOutput(fakeInfo);

  struct Case {
    const GfxOutputHandle& output;
    float expected;
  };
  const Case cases[] = {{scaled, 1.5f}, {plain, 1.0f}, {other, 0.0f}};
  for (const Case& c : cases) {
    GetGfxOutputUIScale scale;
    ASSERT_TRUE(manager.VisitOutput(c.output, scale));
    EXPECT_FLOAT_EQ(scale.Scale(), c.expected);
  }
  const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_FLOAT_EQ(targets[0].target.uiScale, 1.5f);
  manager.PresentTargets(targets);
}

// Each tick replaces an output, so removals land in frames.
class ChurnOutputs : public ObserverTimer {
 public:
  explicit ChurnOutputs(GfxOutputManager& manager) : manager_(manager) {}
  void OnTimer() override {
    if (previous_.IsValid()) manager_.RemoveOutput(previous_);
    previous_ = manager_.CreateOutput(info_);
  }
  FakeOutputRecord record;

 private:
  GfxOutputManager& manager_;
  FakeOutputCreateInfo info_{record};
  GfxOutputHandle previous_;
};

TEST_F(DisplayOutputTest, FramesRetriesAndRemovalsRunTogetherWithoutDeadlock) {
  // The render thread fails every other acquisition while the main loop rebuilds swapchains and
  // removes outputs. Starting the timer or posting the removal while holding the manager's or an
  // output's lock deadlocks against the main thread here.
  GfxOutputManager manager(Device());
  auto info = InfoFor(0);
  const GfxOutputHandle output = manager.CreateOutput(*info);
  std::atomic<bool> done{false};
  std::atomic<int> validFrames{0};
  std::thread render([&] {
    // Enough frames for the main thread to rebuild a few times; the cap only guards the test.
    for (int frame = 0; frame < 1000 || (control.created < 4 && frame < 200000); ++frame) {
      control.acquireSucceeds = frame % 2 == 0;
      const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
      validFrames += static_cast<int>(targets.size());
      manager.PresentTargets(targets);
      std::this_thread::yield();
    }
    done = true;
  });
  // The main loop's timer and posted-call steps, without its idle sleep so the threads meet often.
  ChurnOutputs churn(manager);
  MainThread& main = MainThread::Get();
  main.StartTimer(churn, 0);
  while (!done) {
    main.Timers().RunDue(ProgramClock::NowNs());
    main.Async().InvokeAll();
  }
  main.StopTimer(churn);
  render.join();
  main.Async().InvokeAll();
  EXPECT_GT(validFrames, 0);
  EXPECT_GE(control.created, 4);  // rebuilt by the timer
  EXPECT_GT(churn.record.destroyed, 0);
  RunTimers();  // a rebuild may still be due after the last failure
  manager.RemoveOutput(output);
}

TEST_F(DisplayOutputTest, SurfaceFailureIsReportedWithTheResultAndGivesNoSwapchain) {
  const auto failingSurface = [](VkInstance, VkSurfaceKHR* surface) {
    *surface = VK_NULL_HANDLE;
    return VK_ERROR_INITIALIZATION_FAILED;
  };
  log_.Clear();
  EXPECT_EQ(VulkanSwapchain::Create(&Logger::Get(), Device(), SwapchainSettings{}, failingSurface, false, nullptr),
            nullptr);
  const std::vector<std::string> errors = log_.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].ends_with("Failed creating window surface handle, error: ErrorInitializationFailed"))
      << errors[0];
  // The silent retry reports nothing.
  log_.Clear();
  EXPECT_EQ(VulkanSwapchain::Create(nullptr, Device(), SwapchainSettings{}, failingSurface, false, nullptr), nullptr);
  EXPECT_TRUE(log_.Lines().empty());
}

using DisplayOutputDeathTest = DisplayOutputTest;

TEST_F(DisplayOutputDeathTest, SwapchainsAreMadeOnTheMainThreadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A render thread rebuilding its own swapchain would race the main thread's window calls.
  const auto createOffTheMainThread = [this] {
    std::thread other([this] {
      VulkanSwapchain::Create(
          nullptr, Device(), SwapchainSettings{},
          [](VkInstance, VkSurfaceKHR*) { return VK_ERROR_INITIALIZATION_FAILED; }, false, nullptr);
    });
    other.join();
  };
  EXPECT_DEATH(createOffTheMainThread(), "VulkanSwapchain::Create called outside the main thread");
}

}  // namespace
}  // namespace vorn
