// vorn_example: runs the framework's example scene; prints the frames built and, with -Validate, the
// validation errors counted (exit code 1 when there were any).
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "examples/framework/ExampleScene.h"

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitizer builds: the loader unloads the driver and the layer with the last instance. What they keep
  // for the process's life would then look leaked under no name, and the thread sanitizer stops on a
  // suppressed library that goes away. Kept loaded, they stay named and real reports still show.
  for (const char* library : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"})
    dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string message;
  const std::optional<vorn::SceneOptions> options = vorn::ParseSceneOptions(arguments, message);
  if (!options) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
  }
  int code = 0;
  uint64_t frames = 0;
  std::shared_ptr<std::atomic<uint64_t>> errors;
  {
    vorn::SceneExample example(*options);
    errors = example.ValidationErrors();
    code = example.Run();
    frames = example.FramesBuilt();
  }
  // Printed after the engine is gone, so teardown errors are counted too.
  std::printf("Frames rendered: %llu\n", static_cast<unsigned long long>(frames));
  if (options->validate) std::printf("Validation errors: %llu\n", static_cast<unsigned long long>(errors->load()));
  std::fflush(stdout);
  if (code == 0 && errors->load() != 0) code = 1;
  return code;
}
