// The surface extensions GLFW needs on this system (VK_KHR_surface and the X11 one).
#include <GLFW/glfw3.h>

#include "output/GfxOutputRequirements.h"
#include "output/native/linux/GlfwLibrary.h"

namespace vorn {

bool GfxOutputRequirements::AddInstanceExtensions(InstanceRequirements& requirements) {
  if (!GlfwLibrary::Initialise()) return false;
  uint32_t count = 0;
  const char** names = glfwGetRequiredInstanceExtensions(&count);
  if (!names) return false;
  for (uint32_t i = 0; i < count; ++i) requirements.RequireExtension(names[i]);
  return true;
}

}  // namespace vorn
