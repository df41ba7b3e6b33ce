// Which plugMain call the calling thread is inside, if any: crash reports and debug messages name it, and the
// call watchdog (CallWatchdog.h) times it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kavrin {

// Plain data only: a signal handler reads it.
struct CurrentPluginCall {
  // The plugin library's file; null when not known. Points into an object that outlives the call.
  const char* pluginPath = nullptr;
  uint32_t code = 0;
  uint64_t instance = 0;
};

namespace detail {
// What the call watchdog (CallWatchdog.h) reads of one thread that makes plugin calls; only that thread
// writes it, with two stores per call and no lock.
struct PluginCallSlot {
  // Odd while the thread is inside a plugin call, even outside; every outermost call moves it on by two.
  std::atomic<uint64_t> sequence{0};
  // The outermost call, copied: the record itself lives on the calling thread's stack, which the watchdog
  // must not read. Valid while the sequence is odd.
  std::atomic<const char*> pluginPath{nullptr};
  std::atomic<uint32_t> code{0};
  std::atomic<uint64_t> instance{0};
  // The thread made the slot while it was the application's main thread.
  std::atomic<bool> mainThread{false};
};

inline thread_local const CurrentPluginCall* currentPluginCall = nullptr;
inline thread_local bool pluginCallThreadPrepared = false;
inline thread_local PluginCallSlot* pluginCallSlot = nullptr;
inline thread_local unsigned pluginCallDepth = 0;
inline std::atomic<uint64_t> pluginFrame{0};

// The calling thread's slot, taken once per thread; null when every slot is taken (the thread goes unwatched).
PluginCallSlot* TakePluginCallSlot();

inline void EnterPluginCall(const CurrentPluginCall* call) {
  PluginCallSlot* slot = pluginCallSlot;
  if (pluginCallDepth++ != 0 || slot == nullptr) return;
  // A watchdog that reads these fields while they change sees the sequence moved on since it looked.
  std::atomic_thread_fence(std::memory_order_release);
  slot->pluginPath.store(call->pluginPath, std::memory_order_relaxed);
  slot->code.store(call->code, std::memory_order_relaxed);
  slot->instance.store(call->instance, std::memory_order_relaxed);
  // Release: the watchdog that sees the odd value also sees the call's fields.
  slot->sequence.store(slot->sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

inline void LeavePluginCall() {
  PluginCallSlot* slot = pluginCallSlot;
  if (--pluginCallDepth != 0 || slot == nullptr) return;
  slot->sequence.store(slot->sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
}  // namespace detail

// The plugin frame being rendered (from 1; 0 before the first), for fault reports. Async-signal-safe.
inline void SetPluginFrame(uint64_t frame) { detail::pluginFrame.store(frame, std::memory_order_relaxed); }
inline uint64_t PluginFrame() { return detail::pluginFrame.load(std::memory_order_relaxed); }

// Gives the calling thread what a crash inside a plugin call needs to be reported from there (an alternate
// signal stack). Once per thread, from the first PluginCallMarker; defined beside the crash handler.
void PreparePluginCallThread();

// The file of the loaded library that holds the address (a plugin's plugMain); empty when none does.
std::string LoadedFileOf(const void* address);

// The innermost plugin call running on the calling thread, or null. Safe in a signal handler once the thread
// has made any plugin call (the thread-local storage is in place by then).
inline const CurrentPluginCall* ActivePluginCall() { return detail::currentPluginCall; }

// Marks the calling thread as inside a plugin call for its lifetime; nested scopes restore the outer one. The
// outermost one is what the call watchdog times.
class PluginCallMarker {
 public:
  PluginCallMarker(const char* pluginPath, uint32_t code, uint64_t instance)
      : call_{pluginPath, code, instance}, outer_(detail::currentPluginCall) {
    if (!detail::pluginCallThreadPrepared) {
      detail::pluginCallThreadPrepared = true;
      PreparePluginCallThread();
      detail::pluginCallSlot = detail::TakePluginCallSlot();
    }
    // The compiler must not sink the store past the plugin call: a handler on this thread reads it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    detail::currentPluginCall = &call_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    detail::EnterPluginCall(&call_);
  }
  ~PluginCallMarker() {
    detail::LeavePluginCall();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    detail::currentPluginCall = outer_;
  }
  PluginCallMarker(const PluginCallMarker&) = delete;
  PluginCallMarker& operator=(const PluginCallMarker&) = delete;

 private:
  CurrentPluginCall call_;
  const CurrentPluginCall* outer_;
};

}  // namespace kavrin
