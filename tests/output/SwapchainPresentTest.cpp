// Real swapchains on the X server: frames reach the window, a resize rebuilds the swapchain, a
// minimised window gets none.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "threading/ProgramClock.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/VulkanSwapchain.h"
#include "output/native/linux/GfxWindowGlfw.h"
#include "tests/output/PresentFixture.h"
#include "tests/output/XServerProbe.h"
#include "tests/support/ClearRecorder.h"
#include "vulkan/VulkanImage.h"

namespace vorn {
namespace {

class SwapchainPresentTest : public PresentFixture {
 protected:
  // A framed display output at the rectangle, through the display type as the application makes it.
  GfxOutputHandle CreateDisplay(GfxOutputManager& manager, const GfxRect& rect, bool vsync = true) {
    GfxOutputTypeDisplay type;
    auto infos = type.EnumerateCreateInfos(GfxOutputTypeHandle());
    if (infos.empty()) return GfxOutputHandle();
    auto& info = static_cast<GfxOutputCreateInfoDisplay&>(*infos.back());
    info.title = "Swapchain test";
    info.rect = rect;
    info.framed = 1;
    info.vsync = vsync ? 1 : 0;
    return manager.CreateOutput(info);
  }

  static GfxOutputDisplay* DisplayOf(GfxOutputManager& manager, const GfxOutputHandle& output) {
    struct Find : GfxOutputManagerVisitor {
      void Visit(GfxOutput& visited) override { found = dynamic_cast<GfxOutputDisplay*>(&visited); }
      GfxOutputDisplay* found = nullptr;
    } find;
    manager.VisitOutput(output, find);
    return find.found;
  }

  // One frame: acquire, clear every target, present. Returns how many targets there were.
  size_t Frame(GfxOutputManager& manager, ClearRecorder& recorder, const std::array<float, 4>& colour,
               std::vector<GfxAcquiredTarget>* seen = nullptr) {
    const std::vector<GfxAcquiredTarget> targets = manager.AcquireTargets();
    for (const GfxAcquiredTarget& entry : targets) EXPECT_TRUE(recorder.Clear(entry.target, colour));
    manager.PresentTargets(targets);
    if (seen) *seen = targets;
    return targets.size();
  }

  static void RunTimers() { MainThread::Get().Timers().RunDue(ProgramClock::NowNs() + 1); }

  // Other tests' windows may cover ours for a moment while tests run in parallel on one server, and
  // covered pixels read back as theirs: raise the window, present once more and read again.
  bool WindowShows(XServerProbe& probe, GfxOutputManager& manager, GfxOutputDisplay& display, ClearRecorder& recorder,
                   const std::array<float, 4>& colour, uint32_t expected,
                   std::initializer_list<std::pair<int, int>> at) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) {
        display.Window().SetZOrder(2);
        Frame(manager, recorder, colour);
      }
      recorder.WaitAll();
      Device().WaitIdle();
      bool all = true;
      for (const auto& [x, y] : at) {
        const std::optional<uint32_t> pixel = probe.Pixel(display.Window(), x, y);
        if (pixel != expected) {
          all = false;
          std::printf("pixel (%d, %d) reads %06x, expected %06x\n", x, y, pixel.value_or(0), expected);
        }
      }
      if (all) return true;
    }
    return false;
  }

  size_t FailedAcquireLines() const {
    size_t count = 0;
    // At any level: quiet lines must stay out of the log, and a warning would be a real failure.
    for (const std::string& message : log_.AllMessages())
      if (message.find("Failed acquiring swapchain image") != std::string::npos) ++count;
    return count;
  }
};

TEST_F(SwapchainPresentTest, HundredClearedFramesReachTheWindow) {
  XServerProbe probe;
  ASSERT_TRUE(probe.IsOpen());
  {
    GfxOutputManager manager(Device());
    const GfxOutputHandle output = CreateDisplay(manager, {100, 80, 420, 320});
    ASSERT_TRUE(output.IsValid());
    EXPECT_TRUE(log_.Contains(LogInfo, "Creating swapchain"));
    EXPECT_TRUE(log_.Contains(LogInfo, "Successfully created swapchain"));
    GfxOutputDisplay* display = DisplayOf(manager, output);
    ClearRecorder recorder(Device());
    size_t presented = 0;
    for (int frame = 0; frame < 100; ++frame) {
      Pump();
      // 0.2, 0.4, 0.6 in a UNORM image are the bytes 0x33, 0x66, 0x99.
      presented += Frame(manager, recorder, {0.2f, 0.4f, 0.6f, 1.0f});
    }
    EXPECT_EQ(presented, 100u);
    EXPECT_TRUE(WindowShows(probe, manager, *display, recorder, {0.2f, 0.4f, 0.6f, 1.0f}, 0x336699u,
                            {{0, 0}, {160, 120}, {319, 239}}));
    EXPECT_TRUE(manager.RemoveOutput(output));
  }
  EXPECT_EQ(FailedAcquireLines(), 0u);
}

TEST_F(SwapchainPresentTest, ResizeMakesTheSwapchainOutOfDateAndTheTimerRebuildsIt) {
  XServerProbe probe;
  GfxOutputManager manager(Device());
  const GfxOutputHandle output = CreateDisplay(manager, {50, 50, 370, 290});
  ASSERT_TRUE(output.IsValid());
  GfxOutputDisplay* display = DisplayOf(manager, output);
  ClearRecorder recorder(Device());
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(Frame(manager, recorder, {1, 0, 0, 1}), 1u);

  display->Window().SetRect({50, 50, 530, 410});
  // The swapchain notices at one of the next acquisitions.
  size_t frames = 0;
  while (display->HasSwapchain() && frames < 50) {
    Pump();
    Frame(manager, recorder, {1, 0, 0, 1});
    ++frames;
  }
  ASSERT_FALSE(display->HasSwapchain());
  EXPECT_TRUE(display->IsRegistered());
  EXPECT_EQ(FailedAcquireLines(), 0u);  // expected after a resize: not shown at the application's levels

  const size_t linesBefore = log_.Lines().size();
  RunTimers();
  ASSERT_TRUE(display->HasSwapchain());
  EXPECT_FALSE(display->IsRegistered());
  EXPECT_EQ(log_.Lines().size(), linesBefore);  // rebuilt silently

  std::vector<GfxAcquiredTarget> targets;
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(Frame(manager, recorder, {0, 1, 0, 1}, &targets), 1u);
  EXPECT_EQ(targets[0].target.image->Description().width, 480u);
  EXPECT_EQ(targets[0].target.image->Description().Height(), 360u);
  EXPECT_TRUE(WindowShows(probe, manager, *display, recorder, {0, 1, 0, 1}, 0x00FF00u, {{0, 0}, {479, 359}}));
  EXPECT_TRUE(manager.RemoveOutput(output));
}

TEST_F(SwapchainPresentTest, MinimisedWindowGetsNoSwapchain) {
  XServerProbe probe;
  auto window = GfxWindowGlfw::Create({0, 0, 320, 240}, "Minimised", false, nullptr, PlatformDisplaySource());
  ASSERT_NE(window, nullptr);
  window->Show();
  Pump();
  probe.SetIconic(*window, true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!window->IsMinimised() && std::chrono::steady_clock::now() < end) {
    pump_.WaitForMessages(5'000'000);
    Pump();
  }
  ASSERT_TRUE(window->IsMinimised());
  EXPECT_EQ(window->CreateSwapchain(&Logger::Get(), Device(), SwapchainSettings{}), nullptr);
  EXPECT_TRUE(log_.Contains(LogError, "Swapchain creation failed. Cannot create swapchain at 0 x 0"));

  probe.SetIconic(*window, false);
  while (window->IsMinimised() && std::chrono::steady_clock::now() < end + std::chrono::seconds(2)) {
    pump_.WaitForMessages(5'000'000);
    Pump();
  }
  auto swapchain = window->CreateSwapchain(&Logger::Get(), Device(), SwapchainSettings{});
  ASSERT_NE(swapchain, nullptr);
  auto* vulkan = dynamic_cast<VulkanSwapchain*>(swapchain.get());
  ASSERT_NE(vulkan, nullptr);
  EXPECT_EQ(vulkan->Extent(), (vk::Extent2D{320, 240}));
  EXPECT_EQ(vulkan->Format(), vk::Format::eB8G8R8A8Unorm);
  EXPECT_EQ(vulkan->PresentMode(), vk::PresentModeKHR::eFifo);
  EXPECT_GE(vulkan->ImageCount(), 2u);
  swapchain.reset();  // before its window
}

TEST_F(SwapchainPresentTest, EachPresentModeIsChosenFromTheSettings) {
  auto window = GfxWindowGlfw::Create({0, 0, 160, 120}, "Modes", false, nullptr, PlatformDisplaySource());
  ASSERT_NE(window, nullptr);
  struct Case {
    uint8_t vsync, noTearing;
    vk::PresentModeKHR expected;
  };
  // lavapipe on X offers all four.
  const Case cases[] = {{1, 1, vk::PresentModeKHR::eFifo},
                        {1, 0, vk::PresentModeKHR::eFifoRelaxed},
                        {0, 1, vk::PresentModeKHR::eMailbox},
                        {0, 0, vk::PresentModeKHR::eImmediate}};
  for (const Case& c : cases) {
    auto swapchain = window->CreateSwapchain(&Logger::Get(), Device(), SwapchainSettings{c.vsync, c.noTearing});
    ASSERT_NE(swapchain, nullptr);
    EXPECT_EQ(static_cast<VulkanSwapchain&>(*swapchain).PresentMode(), c.expected);
  }
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The semaphore a frame signals is the one presentation of that image waits on. It must belong to the
// image: a semaphore per frame slot comes round again while the presentation engine may still wait on
// it whenever images are not handed out in round-robin order.
TEST_F(SwapchainPresentTest, EachImageComesWithItsOwnRenderDoneSemaphore) {
  GfxOutputManager manager(Device());
  const GfxOutputHandle output = CreateDisplay(manager, {40, 40, 200, 160}, /*vsync=*/false);
  ASSERT_TRUE(output.IsValid());
  ClearRecorder recorder(Device());
  std::map<const VulkanImage*, const VulkanSemaphore*> semaphoreOf;
  std::set<const VulkanSemaphore*> semaphores;
  for (int frame = 0; frame < 120; ++frame) {
    Pump();
    std::vector<GfxAcquiredTarget> targets;
    ASSERT_EQ(Frame(manager, recorder, {0, 0, 1, 1}, &targets), 1u) << frame;
    const GfxOutputTarget& target = targets[0].target;
    const auto [entry, first] = semaphoreOf.emplace(target.image, target.semaphore);
    EXPECT_EQ(entry->second, target.semaphore) << "frame " << frame << " got another image's semaphore";
    if (first) {
      EXPECT_TRUE(semaphores.insert(target.semaphore).second) << "two images share a semaphore";
    }
  }
  // lavapipe's mailbox mode on Xvfb hands out the same image frame after frame, which is the order a
  // semaphore per frame slot gets wrong at once.
  EXPECT_FALSE(semaphoreOf.empty());
  recorder.WaitAll();
  EXPECT_TRUE(manager.RemoveOutput(output));
}

}  // namespace
}  // namespace vorn
