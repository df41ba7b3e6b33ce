// GLFW initialisation and its error reporting into the log.
#include "output/native/linux/GlfwLibrary.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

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
  // Tried once per process: reaching an X server that is not there can take a while.
  if (tried) return initialised;
  tried = true;
  glfwSetErrorCallback(OnGlfwError);
  const auto start = std::chrono::steady_clock::now();
  initialised = glfwInit() == GLFW_TRUE;
  // An X server that is there can refuse a connection for a moment (Xvfb does while it is busy with others
  // coming and going): a quick refusal with a display named is worth one more try.
  const char* display = std::getenv("DISPLAY");
  if (!initialised && display && *display && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    initialised = glfwInit() == GLFW_TRUE;
  }
  if (!initialised) VORN_ERROR("Failed initialising GLFW, no windows or displays are available.");
  return initialised;
}

}  // namespace vorn
