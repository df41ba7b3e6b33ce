// Process entry: answers "-help", creates the OpenGL context and reads the identifiers the Vulkan
// side needs to open the same GPU.
#include <memory>

#include "app/EntryPoint.h"
#include "platform/Log.h"
#include "platform/TextWriters.h"
#include "vkgl/OpenGLContext.h"

namespace {

// Everything between context creation and its clean-up. madeCurrent is cleared once this thread has
// released the context for the application's threads.
int RunWithContext([[maybe_unused]] vorn::OpenGLContext& context, bool& madeCurrent, [[maybe_unused]] int argc,
                   [[maybe_unused]] char** argv) {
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

  // ---- Option scan: -SelectPlugin / -SelectInput1 / -SelectInput2 (app/CommandLine.h) goes here. ----
  // It must run while the context is still current on this thread: loading a plugin creates its
  // OpenGL instance at once. After it: ReleaseCurrent and clear madeCurrent, construct the
  // application object with &context and the identifiers, Run it and return its result.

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
