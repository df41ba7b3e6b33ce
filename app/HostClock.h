// The host's clock and tempo: the time and beat every plugin frame is sent (codes 20 and 38). Time is always
// computed from a start, never summed up frame by frame, so long runs keep their precision.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kavrin {

// What code 20 carries: FFGL documents seconds, many hosts send milliseconds.
enum class TimeUnit { Seconds, Milliseconds };
// "seconds" or "milliseconds".
const char* TimeUnitName(TimeUnit unit);
std::optional<TimeUnit> ParseTimeUnit(std::string_view text);

constexpr double kDefaultTempo = 120.0;
constexpr double kMinTempo = 20.0;
constexpr double kMaxTempo = 999.0;
constexpr double kDefaultFrameRate = 60.0;
// The transport's speeds, slowest first.
constexpr std::array<double, 5> kClockSpeeds = {0.25, 0.5, 1.0, 2.0, 4.0};

// One frame's time and beat.
struct ClockReading {
  double seconds = 0.0;
  double tempo = kDefaultTempo;
  // Where in the bar (four beats) the frame falls, from 0 up to 1.
  double barPhase = 0.0;
  // The time as code 20 sends it.
  double Sent(TimeUnit unit) const { return unit == TimeUnit::Milliseconds ? seconds * 1000.0 : seconds; }
};

// The bar's phase after `beats` beats.
double BarPhaseOfBeats(double beats);

// Either stepped by frame (a check run: frame k is start + k / rate, whatever the wall clock says) or following
// the wall clock (the window, and check runs asked for real time) with a transport. Thread-safe: the render
// thread reads while the panel moves the transport.
class HostClock {
 public:
  HostClock() = default;

  void StepByFrame(double startSeconds, double frameRate);
  // From startSeconds at nowNs, playing at speed 1.
  void FollowWallClock(double startSeconds, int64_t nowNs);
  bool Stepped() const;

  // Frame counts from 0; a wall clock ignores it, a stepped clock ignores nowNs.
  ClockReading Read(uint64_t frame, int64_t nowNs) const;

  // The transport (wall clock only; a stepped clock ignores it).
  void Play(int64_t nowNs);
  void Pause(int64_t nowNs);
  bool Playing() const;
  // Back to zero, playing or paused as before.
  void Rewind(int64_t nowNs);
  void SetTime(double seconds, int64_t nowNs);
  void SetSpeed(double speed, int64_t nowNs);
  double Speed() const;

  // Clamped to kMinTempo..kMaxTempo. The bar's phase goes on from where it is.
  void SetTempo(double beatsPerMinute, int64_t nowNs);
  double Tempo() const;
  // The bar starts again now.
  void RestartBar(int64_t nowNs);

 private:
  double SecondsAt(uint64_t frame, int64_t nowNs) const;
  double BeatsAt(double seconds) const;
  // Makes nowNs the new anchor of the wall clock, keeping its reading.
  void Reanchor(int64_t nowNs);

  mutable std::mutex mutex_;
  bool stepped_ = false;
  double startSeconds_ = 0.0;
  double frameRate_ = kDefaultFrameRate;
  // Wall clock: the time at anchorNs_, moving at speed_ while playing.
  int64_t anchorNs_ = 0;
  bool playing_ = true;
  double speed_ = 1.0;
  double tempo_ = kDefaultTempo;
  // The beat count at beatAnchorSeconds_ of clock time; beats move at the tempo from there.
  double beatAnchorSeconds_ = 0.0;
  double beatsAtAnchor_ = 0.0;
};

// Taps to a tempo: the average of the last few intervals; a pause of two seconds starts a new count.
class TapTempo {
 public:
  static constexpr size_t kIntervals = 4;
  static constexpr int64_t kResetNs = 2'000'000'000;
  // The tempo after this tap, once there are two taps in the count.
  std::optional<double> Tap(int64_t nowNs);
  size_t TapsInCount() const { return taps_; }

 private:
  std::vector<int64_t> intervals_;
  int64_t lastNs_ = 0;
  size_t taps_ = 0;
};

}  // namespace kavrin
