// Process entry: answers "-help", creates the OpenGL context and reads the identifiers the Vulkan
// side needs to open the same GPU.
#include <memory>

#include "app/CommandLine.h"
#include "app/EntryPoint.h"
#include "platform/Log.h"
#include "platform/TextWriters.h"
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

  vorn::LogSinks logSinks("Kavrin");
  vorn::Logger::Get().SetEnabled(vorn::LogInfo | vorn::LogWarning | vorn::LogError | vorn::LogPlugin);
  VORN_INFO("OpenGL driver UUID: " << kavrin::FormatUUID(ids->driverUUID));
  VORN_INFO("OpenGL device UUID: " << kavrin::FormatUUID(ids->deviceUUID));

  // Options apply while the context is still current here: loading a plugin creates its OpenGL
  // instance at once. The application object picks the selection up once it exists.
  kavrin::StartupSelection selection;
  kavrin::ApplyStartupOptions(kavrin::ScanOptions(argc, argv), context, selection);
  if (selection.input1) VORN_INFO("First input image: " << *selection.input1);
  if (selection.input2) VORN_INFO("Second input image: " << *selection.input2);

  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: help must not touch the GPU or create any file.
  if (kavrin::IsHelpRequested(argc, argv)) {
    kavrin::PrintHelp();
    return 0;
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
