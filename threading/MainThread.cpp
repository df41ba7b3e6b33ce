// The main-thread loop: timers, then posted work, then window messages; idle sleeps of at most 10 ms.
#include "threading/MainThread.h"

#include <algorithm>
#include <string>

#include "threading/ProgramClock.h"
#include "threading/SetThreadName.h"
#include "threading/Sleep.h"
#include "platform/Log.h"

namespace vorn {
namespace {

constexpr uint32_t kIdleSleepMs = 10;
constexpr int64_t kIdleSleepNs = 10'000'000;

}  // namespace

MainThread& MainThread::Get() {
  static MainThread instance;
  return instance;
}

MainThread::MainThread() : mainThreadId_(std::this_thread::get_id()) { SetCurrentThreadName("MainThread"); }

void MainThread::RequireMainThread(const char* operation) const {
  VORN_EXPECTS(IsMainThread(), operation << " called outside the main thread");
}

void MainThread::AddObserver(ObserverMainThread& observer) {
  RequireMainThread("MainThread::AddObserver");
  if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) observers_.push_back(&observer);
}

void MainThread::RemoveObserver(ObserverMainThread& observer) {
  RequireMainThread("MainThread::RemoveObserver");
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

void MainThread::SetMessagePump(MessagePump* pump) {
  RequireMainThread("MainThread::SetMessagePump");
  pump_ = pump;
}

void MainThread::Run() {
  RequireMainThread("MainThread::Run");
  while (!IsStopRequested()) {
    timers_.RunDue(ProgramClock::NowNs());
    async_.InvokeAll();
    bool anyMessage = false;
    if (pump_ != nullptr) PumpMessages(anyMessage);
    // While messages arrive the loop goes straight back to the stop check.
    if (anyMessage) continue;
    if (pump_ != nullptr)
      pump_->WaitForMessages(kIdleSleepNs);
    else
      SleepMs(kIdleSleepMs);
  }
}

void MainThread::PumpMessages(bool& anyMessage) {
  Message message;
  std::vector<ObserverMainThread*> visited;
  while (pump_ != nullptr && pump_->PeekNext(message)) {
    anyMessage = true;
    // Observers may add or remove observers while handling a message: re-scan for the first one not yet called.
    visited.clear();
    for (;;) {
      auto next = std::find_if(observers_.begin(), observers_.end(), [&](ObserverMainThread* o) {
        return std::find(visited.begin(), visited.end(), o) == visited.end();
      });
      if (next == observers_.end()) break;
      visited.push_back(*next);
      (*next)->OnMessage(message);
    }
    if (pump_ != nullptr) pump_->Dispatch(message);
  }
}

}  // namespace vorn
