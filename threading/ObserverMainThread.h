// A client of the main thread that sees every window message it pumps.
#pragma once

#include "threading/Message.h"

namespace vorn {

class ObserverMainThread {
 public:
  virtual ~ObserverMainThread() = default;
  virtual void OnMessage(const Message& message) = 0;
};

}  // namespace vorn
