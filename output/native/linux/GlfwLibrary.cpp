// GLFW initialisation and its error reporting into the log.
#include "output/native/linux/GlfwLibrary.h"

#include <GLFW/glfw3.h>

#include <mutex>

#include "platform/Log.h"

namespace vorn {

namespace {

void OnGlfwError(int code, const char* description) {
  VORN_WARN("GLFW error " << code << ": " << (description ? description : ""));
}

}  // namespace

bool GlfwLibrary::Initialise() {
  static std::mutex mutex;
  static bool tried = false;
  static bool initialised = false;
  std::lock_guard<std::mutex> guard(mutex);
  // One attempt per process: reaching an X server that is not there can take a while.
  if (tried) return initialised;
  tried = true;
  glfwSetErrorCallback(OnGlfwError);
  initialised = glfwInit() == GLFW_TRUE;
  if (!initialised) VORN_ERROR("Failed initialising GLFW, no windows or displays are available.");
  return initialised;
}

}  // namespace vorn
