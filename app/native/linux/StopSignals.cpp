// Linux: the stop signals' handler records the first one; a second one while the first is being handled
// takes the signal's default action, so a stuck end can still be cut short.
#include <signal.h>

#include <atomic>

#include "app/StopSignals.h"
#include "threading/MainThread.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int signal) {
  int none = 0;
  if (received.compare_exchange_strong(none, signal)) return;
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

bool InstallStopSignals() {
  for (int signal : kStopSignals) {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    // Interrupted system calls go on: the main loop looks for the signal within its period anyway.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0) {
      VORN_ERROR("Failed installing the handler for " << StopSignalName(signal) << ".");
      return false;
    }
  }
  return true;
}

int StopSignal() { return received.load(std::memory_order_relaxed); }

void ClearStopSignal() { received.store(0); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

void StopSignalWatcher::OnTimer() {
  const int signal = StopSignal();
  if (signal == 0) return;
  if (!told_) VORN_WARN("Stopping on " << StopSignalName(signal) << ".");
  told_ = true;
  vorn::MainThread::Get().RequestStop();
}

}  // namespace kavrin
