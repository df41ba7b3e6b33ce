// Process entry: answers "-help", checks for a display, creates the OpenGL context, reads the identifiers
// the Vulkan side needs to open the same GPU, applies the options to the application and runs it.
//
// Exit codes: 0 after help or a run whose window was closed; -1 to -6 when a start-up step of the run
// failed; -100 without an OpenGL 4.1 context; -102 without the driver and device identifiers; -103
// (kExitNoDisplay) without an X display.
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/EntryPoint.h"
#include "app/ExampleKavrin.h"
#include "platform/Log.h"
#include "vkgl/OpenGLContext.h"

namespace {

// Everything between context creation and its clean-up. madeCurrent is cleared once this thread has
// released the context for the application's threads.
int RunWithContext(vorn::OpenGLContext& context, bool& madeCurrent, int argc, char** argv) {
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
  kavrin::ExampleKavrin application(&context, match);
  VORN_INFO("OpenGL driver UUID: " << kavrin::FormatUUID(ids->driverUUID));
  VORN_INFO("OpenGL device UUID: " << kavrin::FormatUUID(ids->deviceUUID));

  // Options apply while the context is still current here: selecting a plugin creates its OpenGL instance
  // at once. Images wait for the engine inside Run.
  kavrin::ApplyStartupOptions(kavrin::ScanOptions(argc, argv), application);

  if (madeCurrent) {
    context.ReleaseCurrent();
    madeCurrent = false;
  }
  return application.Run();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: help must not touch the GPU or create any file.
  if (kavrin::IsHelpRequested(argc, argv)) {
    kavrin::PrintHelp();
    return 0;
  }
  // Without a window there is nothing to run, and nothing may be written on the way out.
  if (const std::optional<std::string> message = kavrin::MissingDisplayMessage()) {
    kavrin::PrintLine(*message);
    return kavrin::kExitNoDisplay;
  }

  std::unique_ptr<vorn::OpenGLContext> context = vorn::CreateOpenGLContext();
  if (!context) {
    kavrin::PrintLine(kavrin::kNoOpenGLMessage);
    return kavrin::kExitNoOpenGL;
  }
  bool madeCurrent = context->MakeCurrent();
  const int exitCode = RunWithContext(*context, madeCurrent, argc, argv);
  if (madeCurrent) context->ReleaseCurrent();
  return exitCode;
}
