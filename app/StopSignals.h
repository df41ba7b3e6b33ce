// SIGTERM, SIGINT and SIGHUP end a run the way the close button does: the handler only records the signal,
// and the main loop, which looks for it, stops; the run then saves and reports as at any end, and the
// process exits with 128 plus the signal's number.
#pragma once

#include <cstdint>

#include "threading/ObserverTimer.h"

namespace kavrin {

// Exit codes from 128 + 1 up to here are a stop by a signal.
constexpr int kExitSignalBase = 128;

// Main thread, once. False when a handler could not be installed (logged).
bool InstallStopSignals();
// The first stop signal that arrived, or 0. Any thread; async-signal-safe.
int StopSignal();
// 128 plus the signal's number, or `otherwise` when none arrived.
inline int StopSignalExitCode(int otherwise) { return StopSignal() != 0 ? kExitSignalBase + StopSignal() : otherwise; }
// "SIGTERM", "SIGINT", "SIGHUP"; "signal" for others.
const char* StopSignalName(int signal);
// Tests: forgets a signal that arrived.
void ClearStopSignal();

// On the main thread's timers: ends the main loop once a stop signal arrived.
class StopSignalWatcher : public vorn::ObserverTimer {
 public:
  static constexpr int64_t kPeriodNs = 20'000'000;
  void OnTimer() override;

 private:
  bool told_ = false;
};

}  // namespace kavrin
