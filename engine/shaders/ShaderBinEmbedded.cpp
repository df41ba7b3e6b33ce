// Embedded bin: registration in order, lookups by exact name.
#include "engine/shaders/ShaderBinEmbedded.h"

namespace vorn {

// A linear scan with an exact, case-sensitive comparison. The returned pointer points into
// modules_ and is stale after the next AddModule.
const ShaderModuleSource* ShaderBinEmbedded::FindModule(const std::string& name) const {
  for (const ShaderModuleSource& module : modules_) {
    if (module.name == name) return &module;
  }
  return nullptr;
}

bool ShaderBinEmbedded::AddModule(const std::string& name, uint32_t stage, const std::string& source) {
  if (FindModule(name)) return false;
  // A default DateTime is stored. ModuleChanged ignores the time, so it is never compared.
  modules_.push_back(ShaderModuleSource{name, stage, source, DateTime{}});
  return true;
}

// Only the program name is checked for duplicates. The module names are not looked up, so a
// program may name modules registered later or never.
bool ShaderBinEmbedded::AddProgram(const std::string& name, const std::string& firstModule,
                                   const std::string& secondModule) {
  for (const ShaderProgramInfo& program : programs_) {
    if (program.name == name) return false;
  }
  programs_.push_back(ShaderProgramInfo{name, {firstModule, secondModule}});
  return true;
}

std::vector<std::string> ShaderBinEmbedded::ListModules() {
  std::vector<std::string> names;
  for (const ShaderModuleSource& module : modules_) names.push_back(module.name);
  return names;
}

std::optional<ShaderModuleSource> ShaderBinEmbedded::LoadModule(const std::string& name) {
  const ShaderModuleSource* module = FindModule(name);
  if (!module) return std::nullopt;
  return *module;
}

ShaderModuleState ShaderBinEmbedded::ModuleChanged(const std::string& name, const DateTime&) {
  // Changed is always false; exists only says whether the name is registered.
  return {false, FindModule(name) != nullptr};
}

std::vector<std::string> ShaderBinEmbedded::ListPrograms() {
  std::vector<std::string> names;
  for (const ShaderProgramInfo& program : programs_) names.push_back(program.name);
  return names;
}

std::optional<ShaderProgramInfo> ShaderBinEmbedded::FindProgram(const std::string& name) {
  for (const ShaderProgramInfo& program : programs_) {
    if (program.name == name) return program;
  }
  return std::nullopt;
}

}  // namespace vorn
