// X errors raised while a plugin runs are findings, not the end of the process: Xlib's default handler
// exits, and a plugin may open its own X connection and get an error on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin {

struct PluginXError {
  uint32_t errorCode = 0;
  uint32_t requestCode = 0;
  uint32_t minorCode = 0;
  // The innermost plugin call on the thread that got the error.
  uint32_t call = 0;
  uint64_t instance = 0;
};

// The most errors kept between two takes; later ones are dropped (one identical finding says enough).
constexpr size_t kMaxPendingXErrors = 64;

// Puts Kavrin's handler in place unless it already is; needs no X display. Any thread. Inside a plugin call
// (CurrentPluginCall.h) an error is recorded for TakePluginXErrors; outside one it is logged once per error
// and request code. Never exits. Called before every plugin instance call, as a window library may set
// Xlib's fatal default again after its own requests.
void EnsureXErrorHandler();

// The errors recorded inside plugin calls since the last take, oldest first.
std::vector<PluginXError> TakePluginXErrors();

// "FFGL API violation: Plugin raised the X error BadWindow (request code 3, minor code 0) in FFGL call code
// 17 (ProcessOpenGL)."
std::string PluginXErrorMessage(const PluginXError& error);

}  // namespace kavrin
