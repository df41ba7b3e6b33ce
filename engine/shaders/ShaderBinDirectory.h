// Shader modules as files in a folder, programs from the folder's program list file. Edits on disk
// are seen without a restart: the list is re-read when its time moves, modules report their changes.
#pragma once

#include <optional>
#include <string>

#include "engine/shaders/ShaderBin.h"
#include "engine/shaders/ShaderProgramList.h"

namespace vorn {

class ShaderBinDirectory : public ShaderBin {
 public:
  // The directory must end with "/" or be empty (the current directory); anything else stops the program.
  ShaderBinDirectory(std::string directory, std::string listFileName);

  std::vector<std::string> ListModules() override;
  std::optional<ShaderModuleSource> LoadModule(const std::string& name) override;
  ShaderModuleState ModuleChanged(const std::string& name, const DateTime& time) override;
  std::vector<std::string> ListPrograms() override;
  std::optional<ShaderProgramInfo> FindProgram(const std::string& name) override;

  const std::string& Directory() const { return directory_; }

 private:
  void RefreshPrograms();
  // Directory + name, or nothing when the name would lead out of the directory.
  std::optional<std::string> ModulePath(const std::string& name) const;

  std::string directory_;
  std::string listFileName_;
  std::optional<ShaderProgramList> programs_;
};

}  // namespace vorn
