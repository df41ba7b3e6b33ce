// The start-up options that select a plugin and the input images, and their first application.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn {
class OpenGLContext;
}

namespace kavrin {

struct StartupOption {
  enum Kind { Plugin, Input1, Input2 } kind;
  std::string value;
  bool operator==(const StartupOption&) const = default;
};

// What the options chose, for the application to pick up once it exists.
struct StartupSelection {
  // The last plugin given that loaded and gave an instance.
  std::optional<std::string> plugin;
  std::optional<std::string> input1;
  std::optional<std::string> input2;
};

// "-SelectPlugin", "-SelectInput1" and "-SelectInput2", matched exactly against whole arguments from
// index 0, each taking the next argument as its value (never itself examined as an option). An option
// in the last position is ignored; repeated options come out in order.
std::vector<StartupOption> ScanOptions(int argc, char** argv);

// Applies the options in order. A plugin is loaded, instantiated on the context (which must be current
// on the calling thread), described in the log and released again; input images are remembered.
void ApplyStartupOptions(const std::vector<StartupOption>& options, vorn::OpenGLContext& context,
                         StartupSelection& out);

}  // namespace kavrin
