// Polls GLFW only when nothing is queued, so one poll's callbacks are all dispatched first.
#include "output/native/linux/GlfwMessagePump.h"

#include <GLFW/glfw3.h>

#include "threading/Sleep.h"
#include "output/GfxWindow.h"
#include "output/PlatformMessagePump.h"
#include "output/native/linux/GfxWindowGlfw.h"
#include "output/native/linux/GlfwEventQueue.h"
#include "output/native/linux/GlfwLibrary.h"

namespace vorn {

bool GlfwMessagePump::PeekNext(Message& out) {
  GlfwEventQueue& queue = GlfwEventQueue::Get();
  // Polling only when the queue is empty means all callbacks from one poll are dispatched before
  // the next poll. When GLFW could not be initialised, nothing is polled and Pop reports empty.
  if (queue.Empty() && GlfwLibrary::Initialise()) glfwPollEvents();
  return queue.Pop(out);
}

void GlfwMessagePump::Dispatch(const Message& message) {
  // A message whose window FindLive no longer finds is dropped without being handled.
  if (GfxWindow* window = GfxWindowGlfw::FindLive(message.window)) window->HandleMessage(message);
}

void GlfwMessagePump::WaitForMessages(int64_t timeoutNs) {
  if (!GlfwEventQueue::Get().Empty()) return;
  if (GlfwLibrary::Initialise()) {
    // The timeout is converted to seconds, so 16,000,000 ns waits at most 0.016 s; zero or a
    // negative value polls without blocking.
    if (timeoutNs > 0)
      glfwWaitEventsTimeout(static_cast<double>(timeoutNs) / 1e9);
    else
      glfwPollEvents();
  } else {
    // Without GLFW the wait becomes a plain sleep in whole milliseconds, so 1,500,000 ns sleeps 1
    // ms.
    SleepMs(static_cast<uint32_t>(timeoutNs / 1'000'000));
  }
}

MessagePump& PlatformMessagePump() {
  static GlfwMessagePump pump;
  return pump;
}

}  // namespace vorn
