// What the plugin pass learns about the running plugin frame by frame: the state check's violations over
// time, the CPU and GPU time of the plugin's calls, and the OpenGL debug messages raised inside its calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/GLStateGuard.h"

namespace kavrin {

struct TimingSummary {
  double minMs = 0, medianMs = 0, maxMs = 0, lastMs = 0;
  size_t samples = 0;
};

struct ViolationRecord {
  std::string message;
  // Frames are numbered by the plugin pass from 1 after each instance change.
  uint64_t firstFrame = 0, lastFrame = 0;
  // Frames in which it was reported.
  uint64_t frameCount = 0;
  // Reported in the latest frame.
  bool active = false;
};

struct DebugMessageRecord {
  std::string text;
  // The plugin call it arrived in, e.g. "Process (code 17)".
  std::string call;
  uint32_t source = 0, type = 0, id = 0, severity = 0;
  uint64_t count = 0;
  // The frame being rendered when it first arrived; for a call between frames, the last frame rendered.
  uint64_t firstFrame = 0;
};

// Plugin calls name themselves while they run, so a synchronous debug message is blamed on the call that
// raised it and every other message on the host. Thread-local; scopes nest.
class PluginCallScope {
 public:
  explicit PluginCallScope(uint32_t code);
  ~PluginCallScope();
  PluginCallScope(const PluginCallScope&) = delete;
  PluginCallScope& operator=(const PluginCallScope&) = delete;

 private:
  int64_t previous_;
};

// "Process (code 17)", "Resize (code 23)", ... ("Call (code n)" for a code without a name).
std::string PluginCallName(uint32_t code);

// One measured duration per frame: the last few seconds for plots and their summary, and a summary of the
// whole run whose median is the lower middle sample's bin in a histogram with 2% wide bins (min, max, last
// and count are exact).
class TimingSeries {
 public:
  static constexpr int64_t kWindowNs = 5'000'000'000;
  static constexpr size_t kWindowMax = 1024;

  void Add(int64_t nowNs, float ms);
  void Clear();
  // The samples of the last kWindowNs (at most kWindowMax), oldest first.
  const std::vector<float>& History() const { return history_; }
  TimingSummary Window() const;
  TimingSummary Overall() const;

 private:
  std::vector<float> history_;
  std::vector<int64_t> times_;
  std::vector<uint32_t> bins_;
  double overallMin_ = 0, overallMax_ = 0;
  float last_ = 0;
  size_t count_ = 0;
};

// Owned by the plugin pass and reset when its instance changes. Written on the render thread; read it there
// (the control window) or once the frames have stopped.
class PluginDiagnostics {
 public:
  // Distinct debug messages kept; more are only counted (a plugin naming objects in its messages could
  // otherwise grow the list without end).
  static constexpr size_t kMaxDebugMessages = 256;

  PluginDiagnostics() = default;
  // Stops receiving debug messages.
  ~PluginDiagnostics();
  PluginDiagnostics(const PluginDiagnostics&) = delete;
  PluginDiagnostics& operator=(const PluginDiagnostics&) = delete;

  uint64_t FramesRendered() const { return framesRendered_; }
  // Every violation seen since the reset, in order of first appearance; a pending OpenGL error reads
  // "OpenGL error: Invalid Operation" and so on.
  const std::vector<ViolationRecord>& Violations() const { return violations_; }
  // Those of the latest frame, in the order of the check.
  std::vector<std::string> ActiveViolations() const;
  // Deduplicated by (id, text, call).
  const std::vector<DebugMessageRecord>& DebugMessages() const { return debugMessages_; }
  uint64_t DroppedDebugMessages() const { return droppedDebugMessages_; }
  // The plugin's calls per frame (codes 23 and 17): CPU time on the program clock, and GPU time from
  // timestamp queries read back a few frames later. The last few seconds, and the whole run since the reset.
  TimingSummary CpuTiming() const { return cpu_.Window(); }
  TimingSummary GpuTiming() const { return gpu_.Window(); }
  TimingSummary CpuTimingOverall() const { return cpu_.Overall(); }
  TimingSummary GpuTimingOverall() const { return gpu_.Overall(); }
  const std::vector<float>& CpuHistory() const { return cpu_.History(); }
  const std::vector<float>& GpuHistory() const { return gpu_.History(); }

  // Debug messages outside any plugin call (the host's own), counted for the process and never blamed on a
  // plugin.
  static uint64_t HostDebugMessages();

  // Used by the plugin pass.
  void Reset();
  // Frame FramesRendered() + 1 is being rendered until EndFrame. With `capture` this object receives the
  // debug messages of plugin calls from now on (one receiver per process: the latest to ask).
  void BeginFrame(bool capture);
  // Records the frame's check report; logs when the set of violations changed.
  void EndFrame(const GLCheckReport& report, std::optional<float> cpuMs, int64_t nowNs);
  void AddGpuSample(float ms, int64_t nowNs) { gpu_.Add(nowNs, ms); }
  // From the debug callback, inside a plugin call.
  void AddDebugMessage(uint32_t source, uint32_t type, uint32_t id, uint32_t severity, const std::string& text,
                       uint32_t code);

 private:
  uint64_t framesRendered_ = 0;
  bool inFrame_ = false;
  std::vector<ViolationRecord> violations_;
  // Indices into violations_ of the latest frame's, in check order.
  std::vector<size_t> active_;
  std::vector<size_t> scratch_;
  std::vector<DebugMessageRecord> debugMessages_;
  uint64_t droppedDebugMessages_ = 0;
  TimingSeries cpu_;
  TimingSeries gpu_;
};

// The OpenGL side, with the context current on the calling thread (render thread).
//
// Installs the process's debug callback on the current context with synchronous output, unless it is
// installed already. False when the driver has no debug output.
bool EnsureDebugOutput();

// A ring of timestamp query pairs around the plugin's calls, read back at least kDelayFrames later and only
// once the driver reports the results available, so reading never waits for the GPU. Timestamps rather than
// a GL_TIME_ELAPSED query: those cannot nest, and a plugin timing itself would get GL_INVALID_OPERATION.
class PluginGpuTimer {
 public:
  static constexpr uint64_t kDelayFrames = 3;
  static constexpr size_t kPairs = 8;

  // Deletes the queries: the context must be current when Begin ever ran.
  ~PluginGpuTimer();
  // Before the plugin's first call of frame `frame`; skips the frame when every pair is still in flight.
  void Begin(uint64_t frame);
  // After its last call.
  void End();
  // Adds the results that are due and available to the diagnostics.
  void Collect(uint64_t frame, PluginDiagnostics& diagnostics, int64_t nowNs);
  // Forgets the pairs in flight (the instance changed).
  void Discard();

 private:
  struct Pending {
    size_t pair;
    uint64_t frame;
  };
  std::vector<uint32_t> queries_;
  std::vector<Pending> pending_;
  size_t next_ = 0;
  bool open_ = false;
};

}  // namespace kavrin
