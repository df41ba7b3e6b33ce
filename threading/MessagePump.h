// How the main thread reaches the window system's message queue; the window layer provides one.
#pragma once

#include <cstdint>

#include "threading/Message.h"

namespace vorn {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Takes the next waiting message into out; never blocks. Pumps the system's queue when none is waiting.
  virtual bool PeekNext(Message& out) = 0;
  // Hands the message to the window it is for, after the main-thread observers have seen it.
  virtual void Dispatch(const Message& message) = 0;
  // Sleeps until a message arrives or timeoutNs has passed.
  virtual void WaitForMessages(int64_t timeoutNs) = 0;
};

}  // namespace vorn
