// Display choice: Mesa's surfaceless platform, then the device platform, then the default display.
// No X server is needed for the first two.
#include "vkgl/native/linux/EGLDisplayHolder.h"

#include <EGL/eglext.h>
#include <GL/glew.h>

#include <cstring>
#include <string_view>

namespace vorn {

namespace {

bool HasExtension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    if (word == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Initialises the display and keeps it only when it can host a context with neither config nor surface.
bool InitialiseUsable(EGLDisplay display) {
  if (display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return false;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  const char* apis = eglQueryString(display, EGL_CLIENT_APIS);
  const bool usable = (major > 1 || minor >= 5 || HasExtension(extensions, "EGL_KHR_create_context")) &&
                      HasExtension(extensions, "EGL_KHR_no_config_context") &&
                      HasExtension(extensions, "EGL_KHR_surfaceless_context") && apis != nullptr &&
                      std::strstr(apis, "OpenGL") != nullptr;
  if (!usable) eglTerminate(display);
  return usable;
}

EGLDisplay OpenDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay != nullptr && HasExtension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (InitialiseUsable(display)) return display;
  }
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (getPlatformDisplay != nullptr && queryDevices != nullptr && HasExtension(client, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (queryDevices(16, devices, &count) == EGL_TRUE) {
      for (EGLint i = 0; i < count; ++i) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (InitialiseUsable(display)) return display;
      }
    }
  }
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  return InitialiseUsable(display) ? display : EGL_NO_DISPLAY;
}

}  // namespace

const EGLDisplayHolder& EGLDisplayHolder::Get() {
  static const EGLDisplayHolder holder;
  return holder;
}

EGLDisplayHolder::EGLDisplayHolder() : display_(OpenDisplay()) { ready_ = display_ != EGL_NO_DISPLAY && Probe(); }

EGLContext EGLDisplayHolder::CreateContext() const {
  if (display_ == EGL_NO_DISPLAY || eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return EGL_NO_CONTEXT;
  // A debug context where the driver offers one, so plugin developers get the driver's debug messages; a
  // driver that refuses the flag gets the same request without it.
  const EGLint debug[] = {EGL_CONTEXT_MAJOR_VERSION,
                          4,
                          EGL_CONTEXT_MINOR_VERSION,
                          1,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_CONTEXT_OPENGL_DEBUG,
                          EGL_TRUE,
                          EGL_NONE};
  EGLContext context = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, debug);
  if (context != EGL_NO_CONTEXT) return context;
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 1, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  return eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

bool EGLDisplayHolder::Probe() const {
  EGLContext context = CreateContext();
  if (context == EGL_NO_CONTEXT) return false;
  bool ok = false;
  if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
    // Debian's GLEW is built for GLX: it loads every GL entry point first and only then reports that
    // there is no GLX display. That one code is success here.
    const GLenum result = glewInit();
    ok = (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) && GLEW_VERSION_4_1;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display_, context);
  return ok;
}

}  // namespace vorn
