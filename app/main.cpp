// Process entry: answers "-help", checks for a display (not for a check run), creates the OpenGL context,
// reads the identifiers the Vulkan side needs to open the same GPU, then runs the window application with
// the options applied, or the headless check run.
//
// Exit codes: 0 after help, a run whose window was closed or a clean check; -1 to -6 when a start-up step of
// the run failed; -100 without an OpenGL 4.1 context; -102 without the driver and device identifiers; -103
// (kExitNoDisplay) without an X display; 10 to 13 from a check run, 12 after a plugin crash and 14 after a
// plugin call that never returned in any run (CheckReport.h, CrashReport.h, CallWatchdog.h); 128 plus the
// signal's number after SIGTERM, SIGINT or SIGHUP (StopSignals.h).
#include <memory>
#include <optional>

#include "app/CheckRun.h"
#include "app/CommandLine.h"
#include "app/CrashReport.h"
#include "app/DisplayCheck.h"
#include "app/EntryPoint.h"
#include "app/ExampleKavrin.h"
#include "app/PluginXErrors.h"
#include "app/StopSignals.h"
#include "platform/Log.h"
#include "platform/TextWriters.h"
#include "threading/MainThread.h"
#include "vkgl/OpenGLContext.h"

namespace {

// Everything between context creation and its clean-up. madeCurrent is cleared once this thread has
// released the context for the application's threads.
int RunWithContext(vorn::OpenGLContext& context, bool& madeCurrent, int argc, char** argv,
                   const kavrin::CheckOptions& check) {
  // Without a current context there is nothing to ask, and the answer would be "no device" anyway.
  std::optional<kavrin::GLDeviceIdentifiers> ids;
  if (madeCurrent) ids = kavrin::QueryGLDeviceIdentifiers();
  if (!ids) {
    kavrin::PrintLine(kavrin::kNoDeviceIdentifiersMessage);
    return kavrin::kExitNoDeviceIdentifiers;
  }

  vorn::DeviceMatch match;
  match.kind = vorn::DeviceMatch::ByIdentity;
  match.driverUUID = ids->driverUUID;
  match.deviceUUID = ids->deviceUUID;
  // The check run keeps the context current on this thread until it starts its engine.
  if (check.requested) return kavrin::RunCheck(context, match, check);

  kavrin::ExampleKavrin application(&context, match);
  // After the application made the log file, which the handler appends a plugin crash to.
  kavrin::InstallCrashHandler(vorn::LogSinks::DataFolder(application.Identity().applicationName) + "log.html");
  VORN_INFO("OpenGL driver UUID: " << kavrin::FormatUUID(ids->driverUUID));
  VORN_INFO("OpenGL device UUID: " << kavrin::FormatUUID(ids->deviceUUID));

  // A bad limit is no reason to refuse the window: the stored one stays.
  for (const std::string& error : check.errors)
    if (error.rfind("-CallTimeout", 0) == 0 || error.rfind("-TimeUnit", 0) == 0) VORN_ERROR(error);
  application.WatchPluginCalls(check.callTimeout);
  application.Stage().SetStartupTimeUnit(check.timeUnit);

  // Options apply while the context is still current here: selecting a plugin creates its OpenGL instance
  // at once. Images wait for the engine inside Run.
  kavrin::ApplyStartupOptions(kavrin::ScanOptions(argc, argv), application.Stage());

  if (madeCurrent) {
    context.ReleaseCurrent();
    madeCurrent = false;
  }
  // A stop signal ends the loop as the close button does; the settings are saved on the way out either way.
  return kavrin::StopSignalExitCode(application.Run());
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: help must not touch the GPU or create any file.
  if (kavrin::IsHelpRequested(argc, argv)) {
    kavrin::PrintHelp();
    return 0;
  }
  // Before any X connection: an X error (a plugin may raise one while it loads) must not end the process.
  kavrin::EnsureXErrorHandler();
  // A check run needs no window. Without a window there is nothing else to run, and nothing may be written
  // on the way out.
  const kavrin::CheckOptions check = kavrin::ScanCheckOptions(argc, argv);
  if (!check.requested)
    if (const std::optional<std::string> message = kavrin::MissingDisplayMessage()) {
      kavrin::PrintLine(*message);
      return kavrin::kExitNoDisplay;
    }

  std::unique_ptr<vorn::OpenGLContext> context = vorn::CreateOpenGLContext();
  if (!context) {
    kavrin::PrintLine(kavrin::kNoOpenGLMessage);
    return kavrin::kExitNoOpenGL;
  }
  // Watched by the main loop of either run from its start.
  kavrin::InstallStopSignals();
  kavrin::StopSignalWatcher stopSignals;
  vorn::MainThread::Get().StartTimer(stopSignals, kavrin::StopSignalWatcher::kPeriodNs);
  bool madeCurrent = context->MakeCurrent();
  const int exitCode = RunWithContext(*context, madeCurrent, argc, argv, check);
  if (madeCurrent) context->ReleaseCurrent();
  vorn::MainThread::Get().StopTimer(stopSignals);
  return exitCode;
}
