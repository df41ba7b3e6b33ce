// The process-wide queue of translated GLFW events.
#include "output/native/linux/GlfwEventQueue.h"

#include <algorithm>

namespace vorn {

// Function-local static: built on the first call, then the same instance is returned to every
// caller.
GlfwEventQueue& GlfwEventQueue::Get() {
  static GlfwEventQueue queue;
  return queue;
}

// Messages leave in the order Push added them; on an empty queue this returns false and leaves
// message untouched.
bool GlfwEventQueue::Pop(Message& message) {
  if (messages_.empty()) return false;
  message = messages_.front();
  messages_.pop_front();
  return true;
}

// Erase-remove keeps the other windows' messages in their original order.
void GlfwEventQueue::RemoveFor(void* window) {
  messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                 [window](const Message& message) { return message.window == window; }),
                  messages_.end());
}

}  // namespace vorn
