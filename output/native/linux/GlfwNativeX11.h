// GLFW's X11 accessors. Declared here because glfw3native.h pulls in the RandR headers, which this
// build does not otherwise need.
#pragma once

#include <X11/Xlib.h>

struct GLFWwindow;

extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}
