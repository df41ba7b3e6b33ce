// vorn_example for real on the X server: frames under the validation layer, the overlay key, Escape, the
// close button, resizing, minimising. Input arrives as real X events (XTest) and the window's pixels are
// read back from the server. Every wait is for something the program shows, with a generous limit.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "tests/framework/ExampleRunner.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr uint32_t kBackground = 0x101828;
// The scene's three bars sit at 20–35 %, 42.5–57.5 % and 65–80 % of the width, 40–60 % of the height.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

class ExampleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY)";
    // The program's log and pipeline cache go to a folder of the test's own.
    setenv("XDG_DATA_HOME", ::testing::TempDir().c_str(), 1);
    ASSERT_TRUE(x_.IsOpen());
    ASSERT_TRUE(x_.HasXTest());
  }

  // Starts the example at 640x360 with validation and waits for its first frame on screen.
  void Start(const std::vector<std::string>& extra = {}) {
    // A title of this test's own: test programs running side by side share the X server.
    title_ = "Vorn Example " + std::to_string(getpid()) + " " +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> arguments{"-Validate", "-Size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                       "-Title", title_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    runner_ = std::make_unique<ExampleRunner>(arguments);
    ASSERT_TRUE(runner_->Started());
    window_ = x_.FindWindow(title_, 60s);
    ASSERT_NE(window_, 0u) << runner_->Errors();
    ASSERT_TRUE(WaitUntil([&] { return x_.Pixel(window_, kWidth * 275 / 1000, kHeight / 2) == kRed; }, 60s))
        << "no frame reached the window";
  }

  // The part of the window the overlay's frame text covers: the top-left third of the upper half.
  std::vector<uint32_t> OverlayCorner() {
    int width = 0, height = 0;
    std::vector<uint32_t> all = x_.Capture(window_, width, height);
    std::vector<uint32_t> corner;
    for (int y = 0; y < height / 2; ++y)
      for (int x = 0; x < width / 3; ++x) corner.push_back(all[static_cast<size_t>(y) * width + x]);
    return corner;
  }

  // Exits 0 with no validation error counted.
  void ExpectCleanExit(std::chrono::milliseconds limit) {
    const std::optional<int> code = runner_->WaitForExit(limit);
    ASSERT_TRUE(code.has_value()) << "still running after " << limit.count() << " ms; its log ends:\n"
                                  << Tail(runner_->Output()) << Tail(runner_->Errors());
    EXPECT_EQ(*code, 0) << runner_->Errors();
    EXPECT_NE(runner_->Output().find("Validation errors: 0\n"), std::string::npos) << runner_->Output();
  }

  // Share of one core the program used over the interval.
  double CpuShare(std::chrono::milliseconds interval) {
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const std::optional<uint64_t> before = runner_->CpuTicks();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(interval);
    const std::optional<uint64_t> after = runner_->CpuTicks();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!before || !after) return -1.0;
    return static_cast<double>(*after - *before) / static_cast<double>(ticksPerSecond) / seconds;
  }

  static std::string Tail(const std::string& text) {
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
  }

  XProbe x_;
  std::string title_;
  std::unique_ptr<ExampleRunner> runner_;
  unsigned long window_ = 0;
};

TEST_F(ExampleWindowTest, RendersThreeHundredFramesWithoutValidationErrors) {
  ExampleRunner runner({"-Validate", "-Frames", "300"});
  ASSERT_TRUE(runner.Started());
  const std::optional<int> code = runner.WaitForExit(300s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << runner.Errors();
  const std::string output = runner.Output();
  EXPECT_NE(output.find("Validation errors: 0\n"), std::string::npos) << output;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(output, frames, std::regex("Frames rendered: (\\d+)")));
  EXPECT_GE(std::stoul(frames[1]), 300u);
}

TEST_F(ExampleWindowTest, OverlayKeyShowsAndHidesTheStatisticsAndEscapeEndsTheRun) {
  Start();
  if (const char* folder = std::getenv("VORN_SCREENSHOT_DIR"))
    x_.SavePng(window_, std::string(folder) + "/example.png");
  EXPECT_EQ(x_.Pixel(window_, kWidth / 2, kHeight / 2), kGreen);
  EXPECT_EQ(x_.Pixel(window_, 4, 4), kBackground);
  const std::vector<uint32_t> plain = OverlayCorner();

  x_.PressKey(window_, XK_grave);
  ASSERT_TRUE(WaitUntil([&] { return OverlayCorner() != plain; }, 30s)) << "the overlay did not appear";
  if (const char* folder = std::getenv("VORN_SCREENSHOT_DIR"))
    x_.SavePng(window_, std::string(folder) + "/example-overlay.png");
  x_.PressKey(window_, XK_grave);
  ASSERT_TRUE(WaitUntil([&] { return OverlayCorner() == plain; }, 30s)) << "the overlay did not go away";

  const auto pressed = std::chrono::steady_clock::now();
  x_.PressKey(window_, XK_Escape);
  ExpectCleanExit(30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
  std::cout << "Escape to exit: " << took.count() << " ms\n";
  RecordProperty("escape_to_exit_ms", static_cast<int>(took.count()));
}

TEST_F(ExampleWindowTest, CloseRequestEndsTheRun) {
  Start();
  const auto sent = std::chrono::steady_clock::now();
  x_.SendDeleteWindow(window_);
  ExpectCleanExit(30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  std::cout << "Close request to exit: " << took.count() << " ms\n";
  RecordProperty("close_to_exit_ms", static_cast<int>(took.count()));
}

TEST_F(ExampleWindowTest, ResizedWindowKeepsRenderingAtItsNewSize) {
  Start();
  const int width = 900, height = 500;
  x_.Resize(window_, width, height);
  // The bars follow the new size, and the newly exposed corner shows the scene's background.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return x_.Pixel(window_, width / 2, height / 2) == kGreen &&
               x_.Pixel(window_, width * 275 / 1000, height / 2) == kRed &&
               x_.Pixel(window_, width - 3, height - 3) == kBackground;
      },
      60s))
      << "no frame at the new size";
  x_.PressKey(window_, XK_Escape);
  ExpectCleanExit(30s);
}

TEST_F(ExampleWindowTest, MinimisedRunWaitsInsteadOfSpinningAndRestoreRendersAgain) {
  Start();
  const double rendering = CpuShare(1000ms);
  x_.SetIconic(window_, true);
  // Without a target the render loop must not spin: wait until a whole second costs little CPU.
  double minimised = 1.0;
  const bool settled = WaitUntil(
      [&] {
        minimised = CpuShare(1000ms);
        return minimised >= 0.0 && minimised < 0.25;
      },
      30s);
  std::cout << "CPU share of one core: rendering " << rendering << ", minimised " << minimised << "\n";
  RecordProperty("cpu_rendering_percent", static_cast<int>(rendering * 100));
  RecordProperty("cpu_minimised_percent", static_cast<int>(minimised * 100));
  EXPECT_TRUE(settled) << "minimised, the program still uses " << minimised << " of a core";
  ASSERT_FALSE(runner_->WaitForExit(0ms).has_value()) << "minimising ended the program";

  x_.SetIconic(window_, false);
  // Rendering again: the overlay key changes the pixels once frames are presented.
  const std::vector<uint32_t> before = OverlayCorner();
  x_.PressKey(window_, XK_grave);
  ASSERT_TRUE(WaitUntil([&] { return OverlayCorner() != before; }, 60s)) << "no frame after restoring";
  x_.PressKey(window_, XK_Escape);
  ExpectCleanExit(30s);
}

}  // namespace
}  // namespace vorn
