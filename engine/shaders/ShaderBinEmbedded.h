// Shader modules and programs registered from memory by code. Embedded modules never change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/shaders/ShaderBin.h"

namespace vorn {

class ShaderBinEmbedded : public ShaderBin {
 public:
  // False, changing nothing, when a module of that name is registered already.
  bool AddModule(const std::string& name, uint32_t stage, const std::string& source);
  // False when a program of that name is registered already.
  bool AddProgram(const std::string& name, const std::string& firstModule, const std::string& secondModule);

  std::vector<std::string> ListModules() override;
  std::optional<ShaderModuleSource> LoadModule(const std::string& name) override;
  ShaderModuleState ModuleChanged(const std::string& name, const DateTime& time) override;
  std::vector<std::string> ListPrograms() override;
  std::optional<ShaderProgramInfo> FindProgram(const std::string& name) override;

 private:
  const ShaderModuleSource* FindModule(const std::string& name) const;

  std::vector<ShaderModuleSource> modules_;
  std::vector<ShaderProgramInfo> programs_;
};

}  // namespace vorn
