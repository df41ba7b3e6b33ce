// The host's clock: stepped time that stays exact over long runs, the transport on the wall clock, tempo and
// bar phase, tap tempo.
#include <gtest/gtest.h>

#include "app/HostClock.h"

namespace kavrin {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(HostClock, SteppedTimeIsComputedFromTheFrameNotSummed) {
  HostClock clock;
  clock.StepByFrame(86400.0, 60.0);
  EXPECT_EQ(clock.Read(0, 0).seconds, 86400.0);
  EXPECT_EQ(clock.Read(30, 0).seconds, 86400.5);
  // An hour of frames later, exactly an hour on: summing 1/60 frame by frame drifts by far more.
  EXPECT_EQ(clock.Read(60 * 3600, 0).seconds, 90000.0);
  double summed = 86400.0;
  for (int k = 0; k < 60 * 3600; ++k) summed += 1.0 / 60.0;
  EXPECT_NE(summed, 90000.0);
  // The wall clock and the transport do not move a stepped clock.
  clock.Pause(5 * kSecond);
  clock.Rewind(5 * kSecond);
  EXPECT_EQ(clock.Read(60, 9 * kSecond).seconds, 86401.0);
}

TEST(HostClock, BarPhaseFollowsTheTimeAtTheTempo) {
  struct Case {
    double start, rate, tempo;
    uint64_t frame;
    double seconds, phase;
  };
  const Case cases[] = {
      {0.0, 60.0, 120.0, 0, 0.0, 0.0},  {0.0, 60.0, 120.0, 60, 1.0, 0.5},     {0.0, 60.0, 120.0, 120, 2.0, 0.0},
      {0.0, 30.0, 60.0, 30, 1.0, 0.25}, {10.0, 24.0, 90.0, 12, 10.5, 0.9375}, {86400.0, 60.0, 120.0, 30, 86400.5, 0.25},
  };
  for (const Case& c : cases) {
    HostClock clock;
    clock.StepByFrame(c.start, c.rate);
    clock.SetTempo(c.tempo, 0);
    const ClockReading reading = clock.Read(c.frame, 0);
    EXPECT_EQ(reading.seconds, c.seconds) << c.start << " " << c.frame;
    EXPECT_DOUBLE_EQ(reading.barPhase, c.phase) << c.start << " " << c.frame;
    EXPECT_EQ(reading.tempo, c.tempo);
  }
}

TEST(HostClock, TransportPausesResumesChangesSpeedAndRewinds) {
  HostClock clock;
  clock.FollowWallClock(0.0, 10 * kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, 11 * kSecond).seconds, 1.0);
  clock.Pause(11 * kSecond + kSecond / 2);
  EXPECT_FALSE(clock.Playing());
  EXPECT_DOUBLE_EQ(clock.Read(0, 20 * kSecond).seconds, 1.5);  // paused time stands still
  clock.Play(20 * kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, 21 * kSecond).seconds, 2.5);  // and goes on where it stopped
  clock.SetSpeed(2.0, 21 * kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, 22 * kSecond).seconds, 4.5);
  clock.SetSpeed(0.0, 22 * kSecond);  // refused
  EXPECT_EQ(clock.Speed(), 2.0);
  clock.Rewind(22 * kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, 22 * kSecond).seconds, 0.0);
  EXPECT_DOUBLE_EQ(clock.Read(0, 23 * kSecond).seconds, 2.0);
  clock.Pause(23 * kSecond);
  clock.Rewind(24 * kSecond);  // a paused clock stays paused at zero
  EXPECT_DOUBLE_EQ(clock.Read(0, 30 * kSecond).seconds, 0.0);
  clock.SetTime(86400.0, 30 * kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, 31 * kSecond).seconds, 86400.0);
}

TEST(HostClock, TempoChangesKeepThePhaseAndTheBarCanRestart) {
  HostClock clock;
  clock.FollowWallClock(0.0, 0);
  EXPECT_DOUBLE_EQ(clock.Read(0, kSecond).barPhase, 0.5);  // two beats of four at 120
  clock.SetTempo(60.0, kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, kSecond).barPhase, 0.5);  // no jump
  EXPECT_DOUBLE_EQ(clock.Read(0, 2 * kSecond).barPhase, 0.75);
  clock.RestartBar(2 * kSecond);
  EXPECT_DOUBLE_EQ(clock.Read(0, 2 * kSecond).barPhase, 0.0);
  EXPECT_DOUBLE_EQ(clock.Read(0, 3 * kSecond).barPhase, 0.25);
  clock.SetTempo(5.0, 3 * kSecond);
  EXPECT_EQ(clock.Tempo(), kMinTempo);
  clock.SetTempo(5000.0, 3 * kSecond);
  EXPECT_EQ(clock.Tempo(), kMaxTempo);
}

TEST(TapTempo, AveragesTheLastIntervalsAndStartsAgainAfterAPause) {
  TapTempo taps;
  EXPECT_FALSE(taps.Tap(0).has_value());
  EXPECT_DOUBLE_EQ(*taps.Tap(kSecond / 2), 120.0);
  EXPECT_DOUBLE_EQ(*taps.Tap(kSecond), 120.0);
  // 500 ms, 500 ms, then 250 ms: the average interval.
  EXPECT_NEAR(*taps.Tap(kSecond + kSecond / 4), 60.0 / (1.25 / 3.0), 1e-9);
  // Only the last four intervals count: four of 1 s push the short ones out.
  int64_t t = kSecond + kSecond / 4;
  std::optional<double> tempo;
  for (int i = 0; i < 4; ++i) tempo = taps.Tap(t += kSecond);
  EXPECT_DOUBLE_EQ(*tempo, 60.0);
  // Two seconds without a tap start a new count.
  EXPECT_FALSE(taps.Tap(t += 2 * kSecond).has_value());
  EXPECT_EQ(taps.TapsInCount(), 1u);
  EXPECT_DOUBLE_EQ(*taps.Tap(t + kSecond / 4), 240.0);
}

TEST(TimeUnit, NamesReadBackAndOthersAreRefused) {
  for (TimeUnit unit : {TimeUnit::Seconds, TimeUnit::Milliseconds}) EXPECT_EQ(ParseTimeUnit(TimeUnitName(unit)), unit);
  for (const char* text : {"", "Seconds", "ms", "second", "milliseconds "}) EXPECT_FALSE(ParseTimeUnit(text)) << text;
  EXPECT_EQ((ClockReading{1.5, 120.0, 0.0}.Sent(TimeUnit::Milliseconds)), 1500.0);
}

}  // namespace
}  // namespace kavrin
