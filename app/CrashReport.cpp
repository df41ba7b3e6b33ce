// Names of FFGL calls and fault signals for crash reports; plain tables, safe in a signal handler.
#include "app/CrashReport.h"

#include <csignal>

#include "app/FFGLCodes.h"

namespace kavrin {

// Each case returns a string literal with static storage, so nothing is allocated, copied or
// locked, and the pointer stays valid for the whole run. That is what a caller inside a signal
// handler needs. The names follow the constants of FFGLCodes.h one to one.
const char* FFGLCallName(uint32_t code) {
  switch (code) {
    case FFGLGetInfo: return "GetInfo";
    case FFGLDeinitialise: return "Deinitialise";
    case FFGLGetParameterCount: return "GetParameterCount";
    case FFGLGetParameterName: return "GetParameterName";
    case FFGLGetParameterDefault: return "GetParameterDefault";
    case FFGLSetParameter: return "SetParameter";
    case FFGLGetParameter: return "GetParameter";
    case FFGLGetPluginCaps: return "GetPluginCaps";
    case FFGLGetParameterType: return "GetParameterType";
    case FFGLProcessOpenGL: return "ProcessOpenGL";
    case FFGLInstantiate: return "Instantiate";
    case FFGLDeinstantiate: return "Deinstantiate";
    case FFGLSetTime: return "SetTime";
    case FFGLConnect: return "Connect";
    case FFGLDisconnect: return "Disconnect";
    case FFGLResize: return "Resize";
    case FFGLGetElementCount: return "GetElementCount";
    case FFGLInitialise: return "Initialise";
    case FFGLGetElementName: return "GetElementName";
    case FFGLGetElementValue: return "GetElementValue";
    case FFGLSetBeatInfo: return "SetBeatInfo";
    case FFGLGetRange: return "GetRange";
    case FFGLGetFileExtensionCount: return "GetFileExtensionCount";
    case FFGLGetFileExtension: return "GetFileExtension";
    case FFGLGetVisibility: return "GetVisibility";
    case FFGLGetGroup: return "GetGroup";
    case FFGLGetDisplayName: return "GetDisplayName";
    // Any code without a case lands here, so a stray value still gets a printable name.
    default: return "Unknown";
  }
}

// Only the five signals that InstallCrashHandler catches get their own names; like FFGLCallName,
// it returns only literals.
const char* CrashSignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    // Any other number gets the generic word and never null, so a report can always print the
    // result.
    default: return "signal";
  }
}

}  // namespace kavrin
