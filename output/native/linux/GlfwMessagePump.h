// The main loop's window messages on Linux: GLFW's event poll, its callbacks queued as messages.
#pragma once

#include "threading/MessagePump.h"

namespace vorn {

class GlfwMessagePump : public MessagePump {
 public:
  bool PeekNext(Message& out) override;
  // Hands the message to its window when that window still exists.
  void Dispatch(const Message& message) override;
  void WaitForMessages(int64_t timeoutNs) override;
};

}  // namespace vorn
