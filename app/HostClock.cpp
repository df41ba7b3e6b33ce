// The host's clock: stepped or wall-clock time, the transport, tempo and bar phase, tap tempo.
#include "app/HostClock.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kavrin {

const char* TimeUnitName(TimeUnit unit) { return unit == TimeUnit::Milliseconds ? "milliseconds" : "seconds"; }

std::optional<TimeUnit> ParseTimeUnit(std::string_view text) {
  if (text == "seconds") return TimeUnit::Seconds;
  if (text == "milliseconds") return TimeUnit::Milliseconds;
  return std::nullopt;
}

double BarPhaseOfBeats(double beats) {
  const double bars = beats / 4.0;
  const double phase = bars - std::floor(bars);
  // Rounding may give exactly 1 for a value just below a whole bar.
  return phase >= 1.0 ? 0.0 : phase;
}

void HostClock::StepByFrame(double startSeconds, double frameRate) {
  std::lock_guard lock(mutex_);
  stepped_ = true;
  startSeconds_ = startSeconds;
  // A zero or negative rate falls back to the default, so SecondsAt never divides by zero.
  frameRate_ = frameRate > 0.0 ? frameRate : kDefaultFrameRate;
}

void HostClock::FollowWallClock(double startSeconds, int64_t nowNs) {
  std::lock_guard lock(mutex_);
  stepped_ = false;
  startSeconds_ = startSeconds;
  anchorNs_ = nowNs;
}

bool HostClock::Stepped() const {
  std::lock_guard lock(mutex_);
  return stepped_;
}

// The caller holds the mutex. A stepped clock gives frame 90 at 30 fps from a start of 2 s as 5 s.
// A playing wall clock 1.5e9 ns past its anchor at speed 2 adds 3 s.
double HostClock::SecondsAt(uint64_t frame, int64_t nowNs) const {
  if (stepped_) return startSeconds_ + static_cast<double>(frame) / frameRate_;
  if (!playing_) return startSeconds_;
  return startSeconds_ + static_cast<double>(nowNs - anchorNs_) * 1e-9 * speed_;
}

double HostClock::BeatsAt(double seconds) const {
  // For example, at 120 bpm, 3 s after the anchor adds 6 beats.
  return beatsAtAnchor_ + (seconds - beatAnchorSeconds_) * tempo_ / 60.0;
}

ClockReading HostClock::Read(uint64_t frame, int64_t nowNs) const {
  std::lock_guard lock(mutex_);
  ClockReading reading;
  reading.seconds = SecondsAt(frame, nowNs);
  reading.tempo = tempo_;
  reading.barPhase = BarPhaseOfBeats(BeatsAt(reading.seconds));
  return reading;
}

void HostClock::Reanchor(int64_t nowNs) {
  // The reading must be taken before anchorNs_ moves; frame 0 is passed because a wall clock
  // ignores the frame.
  startSeconds_ = SecondsAt(0, nowNs);
  anchorNs_ = nowNs;
}

void HostClock::Play(int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (stepped_ || playing_) return;
  // startSeconds_ still holds the paused reading, so moving the anchor to now keeps the paused
  // stretch from counting.
  anchorNs_ = nowNs;
  playing_ = true;
}

void HostClock::Pause(int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (stepped_ || !playing_) return;
  // This runs while playing_ is still true, so the time reached while playing is kept.
  Reanchor(nowNs);
  playing_ = false;
}

bool HostClock::Playing() const {
  std::lock_guard lock(mutex_);
  return stepped_ || playing_;
}

void HostClock::Rewind(int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (stepped_) return;
  // playing_ is untouched, so the transport keeps playing or stays paused.
  startSeconds_ = 0.0;
  anchorNs_ = nowNs;
  beatAnchorSeconds_ = 0.0;
  beatsAtAnchor_ = 0.0;
}

void HostClock::SetTime(double seconds, int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (stepped_ || !std::isfinite(seconds)) return;
  // The beat keeps its relation to the time: the bar's phase follows the new time.
  startSeconds_ = seconds;
  anchorNs_ = nowNs;
}

void HostClock::SetSpeed(double speed, int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (stepped_ || !std::isfinite(speed) || speed <= 0.0) return;
  // The time run so far is fixed at the old speed before the new one applies.
  Reanchor(nowNs);
  speed_ = speed;
}

double HostClock::Speed() const {
  std::lock_guard lock(mutex_);
  return speed_;
}

void HostClock::SetTempo(double beatsPerMinute, int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (!std::isfinite(beatsPerMinute)) return;
  const double seconds = SecondsAt(0, nowNs);
  if (!stepped_) {
    // Beats are captured at the old tempo before tempo_ changes. A stepped clock keeps its old
    // anchor, so its beats are recomputed from there at the new tempo.
    beatsAtAnchor_ = BeatsAt(seconds);
    beatAnchorSeconds_ = seconds;
  }
  tempo_ = std::clamp(beatsPerMinute, kMinTempo, kMaxTempo);
}

double HostClock::Tempo() const {
  std::lock_guard lock(mutex_);
  return tempo_;
}

void HostClock::RestartBar(int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (stepped_) return;
  beatAnchorSeconds_ = SecondsAt(0, nowNs);
  beatsAtAnchor_ = 0.0;
}

std::optional<double> TapTempo::Tap(int64_t nowNs) {
  // A gap of two seconds or more drops the earlier taps.
  if (taps_ > 0 && nowNs - lastNs_ >= kResetNs) {
    intervals_.clear();
    taps_ = 0;
  }
  // A tap at the same or an earlier time still counts, but adds no interval.
  if (taps_ > 0 && nowNs > lastNs_) {
    intervals_.push_back(nowNs - lastNs_);
    if (intervals_.size() > kIntervals) intervals_.erase(intervals_.begin());
  }
  lastNs_ = nowNs;
  ++taps_;
  if (intervals_.empty()) return std::nullopt;
  const double average =
      static_cast<double>(std::accumulate(intervals_.begin(), intervals_.end(), int64_t{0})) / intervals_.size();
  // For example, intervals averaging 500 ms give 60e9 / 5e8 = 120 bpm.
  return std::clamp(60e9 / average, kMinTempo, kMaxTempo);
}

}  // namespace kavrin
