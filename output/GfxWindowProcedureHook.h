// Lets other code see a window's messages, such as the UI's input adapter.
#pragma once

#include "threading/Message.h"

namespace vorn {

class GfxWindowProcedureHook {
 public:
  // True when the hook consumed the message: later hooks do not see it.
  virtual bool HandleMessage(const Message& message) = 0;
  virtual ~GfxWindowProcedureHook() = default;
};

}  // namespace vorn
