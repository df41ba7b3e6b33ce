// A fault inside a plugin's code ends the run with a report (log, console, a check run's report) and its
// own exit code; a fault of the host itself keeps the system's default action.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin {

struct CurrentPluginCall;

// The process exit code after a fault inside a plugin call (shell: 12).
constexpr int kExitPluginCrashed = 12;

// "ProcessOpenGL" for 17 and so on; "Unknown" for a code the host never calls. Async-signal-safe.
const char* FFGLCallName(uint32_t code);
// "SIGSEGV" and so on; "signal" for others. Async-signal-safe.
const char* CrashSignalName(int signal);

// Main thread, once the log sinks exist (the log file is opened here for appending, so a later truncation
// of it by the logger must not come after). Catches SIGSEGV, SIGFPE, SIGBUS, SIGILL and SIGABRT on an
// alternate stack. Inside a plugin call (CurrentPluginCall.h) the handler appends an entry to the log file
// and standard error naming the plugin, the call (code and instance), the signal and a backtrace, completes
// the report set by SetCrashReportFile, and ends the process with kExitPluginCrashed without running any
// exit handler (nothing pending, such as settings, is written). Outside a plugin call it restores the
// default action and lets it happen. An empty logPath appends to no file. False when the handlers could
// not be installed (logged).
bool InstallCrashHandler(const std::string& logPath);

// The report a crash completes: Publish's text is written, then the crash's own fields, then
// `"result": "crashed", "exitCode": 12}`. An empty path writes no report. Main thread, before the plugin runs.
void SetCrashReportFile(const std::string& path);
// A JSON text open in the middle of an object member list, ending just where the handler can add members
// (`... "crash": {"frame": 3, ` for example). Call from the one thread that makes the plugin's frame calls,
// before each frame: the handler on that thread never sees a half-written text.
void PublishCrashReportPrefix(const std::string& prefix);

// A plugin fault that is no signal (for example an exit() inside a call, or a context the host can no
// longer use): the same entry as a crash in the log file, on standard error and in the report, saying
// "Plugin '<path>' <what> in FFGL call code <n> (<name>), instance <id>, frame <f>. Backtrace:" (the frame
// only once one was set), then the process ends with kExitPluginCrashed without running exit handlers.
// `call` names the call; null takes the innermost active one on the calling thread. Async-signal-safe.
[[noreturn]] void EndWithPluginFault(const char* what, const CurrentPluginCall* call = nullptr);

// Undoes InstallCrashHandler (tests).
void UninstallCrashHandler();

}  // namespace kavrin
