// The panel's Time and Tempo sections driven by real clicks on the real window: pause, restart of the bar,
// back to zero, tap tempo, speed and unit, each seen in what the time probe draws (its colour is the clock it
// was sent) or in the times it was sent, and the choices found again in the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/app/KavrinProgram.h"

namespace kavrin::test {
namespace {

using namespace std::chrono_literals;

// The probe has no parameters: the Time section's rows follow the Parameters header (row 10), Tempo's after.
constexpr int kTransportRow = 12, kSpeedRow = 13, kUnitRow = 15, kTapRow = 18;
// Widget centres from Dear ImGui's default font (7 px a character) and padding.
constexpr int kPauseX = 29, kBackToZeroX = 105, kFourTimesX = 284, kMillisecondsX = 177, kTapX = 22, kRestartBarX = 87;

// What the probe shows: whole seconds and fraction (as bytes), tempo, and the bar's phase as a byte.
struct Shown {
  int whole = -1, fraction = -1, tempo = -1, phase = -1;
  bool operator==(const Shown&) const = default;
};

class TransportProgramTest : public KavrinProgramTest {
 protected:
  void SetUp() override {
    KavrinProgramTest::SetUp();
    calls_ = Folder() + "/calls.txt";
    extraEnvironment_["KAVRIN_PLUGIN_CALL_LOG"] = calls_;
  }

  static Shown Read(const Screen& s) {
    const int width = s.width - kPanelWidth;
    const uint32_t left = s.At(kPanelWidth + width / 4, s.height / 2);
    const uint32_t right = s.At(kPanelWidth + 3 * width / 4, s.height / 2);
    return {static_cast<int>(left >> 16), static_cast<int>((left >> 8) & 0xFF), static_cast<int>(left & 0xFF),
            static_cast<int>(right >> 16)};
  }

  void Click(int x, int row) {
    x_.Click(window_, x, RowCentre(row));
    ParkPointer();
  }

  // The latest time code 20 carried, from the probe's call log.
  double LastSentTime() const {
    std::ifstream in(calls_);
    double last = -1.0;
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(" time=");
      if (at != std::string::npos) last = std::stod(line.substr(at + 6));
    }
    return last;
  }

  std::string calls_;
};

TEST_F(TransportProgramTest, TheTransportAndTapTempoReachThePlugin) {
  const std::string probe = std::string(KAVRIN_TEST_PLUGIN_DIR) + "/libTimeProbe.so";
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", probe}));
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return Read(s).whole >= 1 && Read(s).tempo == 120; },
                            "the probe's clock past one second at 120 beats a minute"));
  SaveScreenshot("transport");

  // Paused time stands still.
  Click(kPauseX, kTransportRow);
  std::this_thread::sleep_for(500ms);
  const Shown paused = Read(Capture());
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(Read(Capture()), paused);

  // The bar starts again where the time stands.
  Click(kRestartBarX, kTapRow);
  ASSERT_TRUE(WaitForScreen(
      [&](const Screen& s) {
        const Shown now = Read(s);
        return now.phase == 0 && now.whole == paused.whole && now.fraction == paused.fraction;
      },
      "the bar's phase back at its start, the time unchanged"));

  // Back to zero: time and phase 0.
  Click(kBackToZeroX, kTransportRow);
  ASSERT_TRUE(WaitForScreen([](const Screen& s) { return Read(s) == Shown{0, 0, 120, 0}; }, "the clock at zero"));

  // Five taps about 1.5 s apart: the tempo of their average interval, give or take the frames the taps land in
  // (a tap counts when its frame is built, and software rendering on a loaded machine makes slow frames).
  const auto firstTap = std::chrono::steady_clock::now();
  for (int tap = 0; tap < 5; ++tap) {
    if (tap) std::this_thread::sleep_until(firstTap + tap * 1500ms);
    x_.Click(window_, kTapX, RowCentre(kTapRow));
  }
  const double tapSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstTap).count();
  ParkPointer();
  // The last click ended after its press: the presses were at most that far apart.
  const double expected = 60.0 / (tapSeconds / 4.0);
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return std::abs(Read(s).tempo - expected) <= 0.1 * expected; },
                            "a tapped tempo of about " + std::to_string(expected)));
  const int tapped = Read(Capture()).tempo;

  // Playing again, four times as fast, in milliseconds: about 4000 ms of plugin time a second.
  Click(kPauseX, kTransportRow);
  Click(kFourTimesX, kSpeedRow);
  Click(kMillisecondsX, kUnitRow);
  ASSERT_TRUE(WaitForScreen([&](const Screen&) { return LastSentTime() > 100.0; }, "times sent in milliseconds"));
  const double first = LastSentTime();
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1500ms);
  const double rate =
      (LastSentTime() - first) / std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  EXPECT_GT(rate, 3000.0);
  EXPECT_LT(rate, 5000.0);
  QuitWithEscape();

  const std::string saved = SettingsText();
  EXPECT_NE(saved.find("\nKavrin::clockSpeed(F)=4.000\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nKTTP:::timeUnit(T)=milliseconds\n"), std::string::npos) << saved;
  const size_t tempo = saved.find("\nKavrin::tempo(F)=");
  ASSERT_NE(tempo, std::string::npos) << saved;
  EXPECT_NEAR(std::stod(saved.substr(tempo + 18)), tapped, 1.0);

  // A restart sends the stored unit and tempo; -TimeUnit on the command line replaces the stored unit.
  std::filesystem::remove(calls_);
  ASSERT_NO_FATAL_FAILURE(Start({"-SelectPlugin", probe, "-TimeUnit", "seconds"}));
  ASSERT_TRUE(WaitForScreen([&](const Screen& s) { return Read(s).tempo == tapped && LastSentTime() > 0.0; },
                            "the stored tempo after a restart"));
  EXPECT_LT(LastSentTime(), 100.0);
  QuitWithEscape();
  EXPECT_NE(SettingsText().find("\nKTTP:::timeUnit(T)=seconds\n"), std::string::npos) << SettingsText();
}

}  // namespace
}  // namespace kavrin::test
