// A source of GLSL modules and program descriptions the shader manager searches by name.
// Bins do no locking: the shader manager serialises access to them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/shaders/ShaderModuleSource.h"
#include "engine/shaders/ShaderProgramInfo.h"
#include "platform/DateTime.h"

namespace vorn {

struct ShaderModuleState {
  bool changed = false;
  bool exists = false;
};

class ShaderBin {
 public:
  virtual ~ShaderBin() = default;
  virtual std::vector<std::string> ListModules() = 0;
  virtual std::optional<ShaderModuleSource> LoadModule(const std::string& name) = 0;
  // Whether the module exists here and, if so, whether it changed since `time` (the time it was loaded).
  virtual ShaderModuleState ModuleChanged(const std::string& name, const DateTime& time) = 0;
  virtual std::vector<std::string> ListPrograms() = 0;
  virtual std::optional<ShaderProgramInfo> FindProgram(const std::string& name) = 0;
};

}  // namespace vorn
