// On Linux the window messages come from GLFW.
#include "output/PlatformMessagePump.h"

#include "output/native/linux/GlfwMessagePump.h"

namespace vorn {

MessagePump& PlatformMessagePump() {
  static GlfwMessagePump pump;
  return pump;
}

}  // namespace vorn
