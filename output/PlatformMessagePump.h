// The platform's window-message pump, for MainThread::SetMessagePump.
#pragma once

#include "threading/MessagePump.h"

namespace vorn {

// Process-wide; main thread only.
MessagePump& PlatformMessagePump();

}  // namespace vorn
