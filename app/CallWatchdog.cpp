// The slots of the threads that make plugin calls, and the thread that looks at them.
#include "app/CallWatchdog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"

namespace kavrin {

namespace {

// More threads than the host ever calls plugins from; a thread beyond them goes unwatched.
constexpr size_t kSlotCount = 64;

struct Slots {
  std::array<detail::PluginCallSlot, kSlotCount> slots;
  std::array<std::atomic<bool>, kSlotCount> taken{};
};

// Never destroyed: a thread may end while static destructors run.
Slots& AllSlots() {
  static Slots* slots = new Slots;
  return *slots;
}

// Initialised before main, so on the process's first thread: the application's main thread.
const std::thread::id initialThread = std::this_thread::get_id();

// Gives the slot back when its thread ends. The sequence stays as it is (even): a thread that takes the slot
// next goes on from it, so the watchdog never sees an old value come back.
struct SlotOwner {
  size_t index = kSlotCount;
  ~SlotOwner() {
    if (index < kSlotCount) AllSlots().taken[index].store(false, std::memory_order_release);
  }
};
thread_local SlotOwner slotOwner;

// The call in the slot, when its thread is inside one and stayed in the same call while it was read.
std::optional<PluginCallInProgress> ReadCall(const detail::PluginCallSlot& slot, uint64_t& sequence) {
  sequence = slot.sequence.load(std::memory_order_acquire);
  if ((sequence & 1) == 0) return std::nullopt;
  const char* path = slot.pluginPath.load(std::memory_order_relaxed);
  PluginCallInProgress out;
  out.code = slot.code.load(std::memory_order_relaxed);
  out.instance = slot.instance.load(std::memory_order_relaxed);
  out.frame = PluginFrame();
  out.mainThread = slot.mainThread.load(std::memory_order_relaxed);
  // A call that ended meanwhile may have left another call's fields.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (slot.sequence.load(std::memory_order_relaxed) != sequence) return std::nullopt;
  // The path belongs to the library, which stays while its call is under way.
  out.pluginPath = path ? path : "(unknown)";
  return out;
}

}  // namespace

detail::PluginCallSlot* detail::TakePluginCallSlot() {
  Slots& all = AllSlots();
  for (size_t i = 0; i < kSlotCount; ++i) {
    bool expected = false;
    if (!all.taken[i].compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    slotOwner.index = i;
    all.slots[i].mainThread.store(std::this_thread::get_id() == initialThread, std::memory_order_relaxed);
    return &all.slots[i];
  }
  return nullptr;
}

std::string FormatSeconds(double seconds) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), seconds);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

std::string DescribePluginCall(const PluginCallInProgress& call) {
  std::string text = "FFGL call code " + std::to_string(call.code) + " (" + FFGLCallName(call.code) +
                     "), instance " + std::to_string(call.instance);
  if (call.frame > 0) text += ", frame " + std::to_string(call.frame);
  return text;
}

std::string NotRespondingTitle(const std::string& applicationName, const PluginCallInProgress& call) {
  std::string title = applicationName + " - the plugin is not responding in " + FFGLCallName(call.code) +
                      " (FFGL call code " + std::to_string(call.code) + ")";
  if (call.frame > 0) title += ", frame " + std::to_string(call.frame);
  return title;
}

std::string HungCallMessage(const PluginCallInProgress& call) {
  return "Plugin '" + call.pluginPath + "' hung: " + DescribePluginCall(call) +
         " has not returned within " + FormatSeconds(call.seconds) + " s.";
}

std::optional<PluginCallInProgress> PluginCallOnOtherThread() {
  Slots& all = AllSlots();
  const detail::PluginCallSlot* own = detail::pluginCallSlot;
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (&all.slots[i] == own || !all.taken[i].load(std::memory_order_acquire)) continue;
    uint64_t sequence = 0;
    if (std::optional<PluginCallInProgress> call = ReadCall(all.slots[i], sequence)) return call;
  }
  return std::nullopt;
}

CallWatchdog::CallWatchdog(double timeoutSeconds, HangHandler onHang, ReturnHandler onReturn)
    : timeoutSeconds_(timeoutSeconds), onHang_(std::move(onHang)), onReturn_(std::move(onReturn)) {
  if (timeoutSeconds_ > 0.0) thread_ = std::thread([this] { Watch(); });
}

CallWatchdog::~CallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CallWatchdog::Watch() {
  using Clock = std::chrono::steady_clock;
  // A quarter of the limit, at most a tenth of a second: a hang is told at most that much late.
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::min(timeoutSeconds_ / 4.0, 0.1)));
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds_));
  struct Seen {
    uint64_t sequence = 0;
    Clock::time_point since;
    bool told = false;
  };
  std::array<Seen, kSlotCount> seen{};
  Slots& all = AllSlots();
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, period, [this] { return stop_; })) {
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < kSlotCount; ++i) {
      Seen& s = seen[i];
      const uint64_t sequence = all.slots[i].sequence.load(std::memory_order_acquire);
      if (sequence != s.sequence) {
        // Another call (or none) since the last look: the one told about has returned.
        if (s.told && onReturn_) onReturn_();
        s = {sequence, now, false};
        continue;
      }
      if ((sequence & 1) == 0 || s.told || now - s.since < limit) continue;
      uint64_t read = 0;
      std::optional<PluginCallInProgress> call = ReadCall(all.slots[i], read);
      if (!call || read != sequence) continue;
      s.told = true;
      call->seconds = timeoutSeconds_;
      onHang_(*call);
    }
  }
}

}  // namespace kavrin
