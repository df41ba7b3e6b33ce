// Messages GLFW's callbacks produced, waiting for the main loop to dispatch them.
#pragma once

#include <deque>

#include "threading/Message.h"

namespace vorn {

// Filled and drained on the main thread only: GLFW runs its callbacks inside the event poll.
class GlfwEventQueue {
 public:
  static GlfwEventQueue& Get();

  void Push(const Message& message) { messages_.push_back(message); }
  bool Pop(Message& message);
  bool Empty() const { return messages_.empty(); }
  // Drops what is still queued for a window that is going away.
  void RemoveFor(void* window);

 private:
  std::deque<Message> messages_;
};

}  // namespace vorn
