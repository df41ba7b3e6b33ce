// Background pixel and stacking order through Xlib on GLFW's own display connection.
#include "output/native/linux/GlfwX11.h"

#include <GLFW/glfw3.h>

#include "output/native/linux/GlfwNativeX11.h"

namespace vorn {

namespace {

// Places an 8-bit channel into a TrueColor mask (the mask may be wider or narrower than 8 bits).
unsigned long Channel(uint8_t value, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  int bits = 0;
  while (((mask >> (shift + bits)) & 1u) != 0) ++bits;
  unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
  return (scaled << shift) & mask;
}

}  // namespace

void GlfwX11::SetBackground(GLFWwindow* window, uint8_t r, uint8_t g, uint8_t b) {
  Display* display = glfwGetX11Display();
  const Window handle = glfwGetX11Window(window);
  if (!display || !handle) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, handle, &attributes) || !attributes.visual) return;
  const Visual* visual = attributes.visual;
  const unsigned long pixel =
      Channel(r, visual->red_mask) | Channel(g, visual->green_mask) | Channel(b, visual->blue_mask);
  XSetWindowBackground(display, handle, pixel);
  XClearWindow(display, handle);
  XFlush(display);
}

void GlfwX11::Raise(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (!display) return;
  XRaiseWindow(display, glfwGetX11Window(window));
  XFlush(display);
}

void GlfwX11::Lower(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (!display) return;
  XLowerWindow(display, glfwGetX11Window(window));
  XFlush(display);
}

}  // namespace vorn
