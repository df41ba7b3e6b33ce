// The watchdog over plugin calls: one thread looks at every thread's plugin call a few times a second and
// reports a call that has not returned within the time limit. A call itself costs two atomic stores
// (CurrentPluginCall.h): no lock, no clock, no allocation.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kavrin {

// The process exit code after a plugin call that never returned (shell: 14).
constexpr int kExitPluginHung = 14;
constexpr double kDefaultCallTimeoutSeconds = 10.0;
// A day; 0 turns the watchdog off.
constexpr double kMaxCallTimeoutSeconds = 86400.0;

// A plugin call another thread is inside, copied out of that thread's marker.
struct PluginCallInProgress {
  std::string pluginPath;
  uint32_t code = 0;
  uint64_t instance = 0;
  // The plugin frame being rendered when it was seen (0 before the first).
  uint64_t frame = 0;
  // How long it has run at least.
  double seconds = 0.0;
  // Made on the application's main thread (no window loop is answering then).
  bool mainThread = false;
};

// "FFGL call code 17 (ProcessOpenGL), instance 5, frame 3" (the frame only once one was set).
std::string DescribePluginCall(const PluginCallInProgress& call);
// The window's title while the call has not returned: "Kavrin - the plugin is not responding in ProcessOpenGL
// (FFGL call code 17), frame 3".
std::string NotRespondingTitle(const std::string& applicationName, const PluginCallInProgress& call);
// "Plugin '<path>' hung: FFGL call code 17 (ProcessOpenGL), instance 5, frame 3 has not returned within 10 s."
std::string HungCallMessage(const PluginCallInProgress& call);
// Seconds as the shortest text that reads back the same ("10", "0.5").
std::string FormatSeconds(double seconds);

// The call another thread than the caller is inside now, if any (the first one found).
std::optional<PluginCallInProgress> PluginCallOnOtherThread();

// Main thread: construction and destruction. The handlers run on the watchdog's thread, one call at a time.
class CallWatchdog {
 public:
  using HangHandler = std::function<void(const PluginCallInProgress& call)>;
  using ReturnHandler = std::function<void()>;

  // Starts the watching thread, unless timeoutSeconds is 0 (or less): then nothing is watched. onHang runs
  // once for a call that has been running for the time limit; onReturn (optional) when such a call returned
  // after all.
  CallWatchdog(double timeoutSeconds, HangHandler onHang, ReturnHandler onReturn = {});
  // Stops the thread; a handler under way finishes first.
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  double TimeoutSeconds() const { return timeoutSeconds_; }

 private:
  void Watch();

  double timeoutSeconds_;
  HangHandler onHang_;
  ReturnHandler onReturn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kavrin
