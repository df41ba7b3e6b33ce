// Linux: the executable's own exit(), exported on its own (linker dynamic list) so that a plugin's call to
// exit binds to it. Inside a plugin call it is the plugin's fault, reported before any exit handler or static
// destructor can run; elsewhere the C library's exit does its usual work. Only the kavrin executable links
// this file: test programs keep the plain exit.
#include <dlfcn.h>

#include <cstdlib>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"

namespace {

using ExitFunction = void (*)(int);

// Looked up before main, not in the middle of the end.
const ExitFunction libraryExit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));

}  // namespace

extern "C" void exit(int status) noexcept {
  if (kavrin::ActivePluginCall() != nullptr) {
    // "called exit(3)": composed without allocating, the state of the process is unknown.
    char what[40] = "called exit(";
    char* out = what + 12;
    unsigned value = status < 0 ? 0u - static_cast<unsigned>(status) : static_cast<unsigned>(status);
    if (status < 0) *out++ = '-';
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) *out++ = digits[--count];
    *out++ = ')';
    *out = '\0';
    kavrin::EndWithPluginFault(what);
  }
  if (libraryExit != nullptr) libraryExit(status);
  std::_Exit(status);
}
