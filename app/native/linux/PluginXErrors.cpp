// Xlib's error handler for the whole process: recorded inside plugin calls, logged once outside them.
#include "app/PluginXErrors.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

// The handler is process-wide, so its state is too.
std::mutex lock;
std::vector<PluginXError> pending;
// Error and request pairs already logged outside plugin calls; a short list, as the log line says enough.
std::vector<std::pair<uint32_t, uint32_t>> logged;

const char* ErrorName(uint32_t code) {
  static const char* const kNames[] = {"Success",   "BadRequest", "BadValue",         "BadWindow", "BadPixmap",
                                       "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",  "BadDrawable",
                                       "BadAccess", "BadAlloc",   "BadColor",         "BadGC",     "BadIDChoice",
                                       "BadName",   "BadLength",  "BadImplementation"};
  return code < std::size(kNames) ? kNames[code] : nullptr;
}

int HandleXError(Display* display, XErrorEvent* event) {
  const PluginXError error{event->error_code, event->request_code, event->minor_code, 0, 0};
  if (const CurrentPluginCall* call = ActivePluginCall()) {
    PluginXError recorded = error;
    recorded.call = call->code;
    recorded.instance = call->instance;
    std::lock_guard<std::mutex> guard(lock);
    if (pending.size() < kMaxPendingXErrors) pending.push_back(recorded);
    return 0;
  }
  (void)display;
  std::lock_guard<std::mutex> guard(lock);
  const std::pair<uint32_t, uint32_t> key{error.errorCode, error.requestCode};
  if (std::find(logged.begin(), logged.end(), key) == logged.end() && logged.size() < 64) {
    logged.push_back(key);
    const char* name = ErrorName(error.errorCode);
    VORN_WARN("X error " << (name ? name : "") << (name ? " " : "") << "(code " << error.errorCode << ", request code "
                         << error.requestCode << ", minor code " << error.minorCode
                         << ") outside a plugin call; ignored.");
  }
  return 0;
}

}  // namespace

void EnsureXErrorHandler() {
  // Another handler found in our place is not kept to call on: it may be a plugin's, and its library may
  // be unloaded by then. A window library's own handler, set around its requests, is back after them.
  XSetErrorHandler(HandleXError);
}

std::vector<PluginXError> TakePluginXErrors() {
  std::lock_guard<std::mutex> guard(lock);
  return std::exchange(pending, {});
}

std::string PluginXErrorMessage(const PluginXError& error) {
  const char* name = ErrorName(error.errorCode);
  std::string text = "FFGL API violation: Plugin raised the X error ";
  text += name != nullptr ? std::string(name) : "code " + std::to_string(error.errorCode);
  text += " (request code " + std::to_string(error.requestCode) + ", minor code " + std::to_string(error.minorCode) +
          ") in FFGL call code " + std::to_string(error.call) + " (" + FFGLCallName(error.call) + ").";
  return text;
}

}  // namespace kavrin
