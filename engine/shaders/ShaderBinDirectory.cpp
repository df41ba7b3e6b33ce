// Directory bin: module files, their change times and the cached program list.
#include "engine/shaders/ShaderBinDirectory.h"

#include "engine/shaders/FileTime.h"
#include "engine/shaders/ShaderStage.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vorn {

namespace {

// Absolute names and ".." segments would read files that are not this bin's modules.
bool LeavesDirectory(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  for (const std::string& segment : Text::Split(name, '/')) {
    if (segment == "..") return true;
  }
  return false;
}
}  // namespace

ShaderBinDirectory::ShaderBinDirectory(std::string directory, std::string listFileName)
    : directory_(std::move(directory)), listFileName_(std::move(listFileName)) {
  VORN_EXPECTS(directory_.empty() || directory_.back() == '/',
               "ShaderBinDirectory needs a directory path ending with '/', got '" << directory_ << "'.");
  const std::string listPath = directory_ + listFileName_;
  if (!File::Exists(listPath)) {
    VORN_WARN("Creating ShaderBinDirectory for '" << listPath
                                                  << "'. It does not exist so no shaders will be available until "
                                                     "it's created.");
  }
}

std::vector<std::string> ShaderBinDirectory::ListModules() {
  // Everything is listed and the stage decides, so the extensions compare lower-cased as they do on load.
  const std::string scanned = directory_.empty() ? "./" : directory_;
  std::vector<std::string> names;
  if (!File::Exists(scanned)) return names;
  const std::optional<std::vector<std::string>> files = File::ScanForChildren(scanned, "*");
  if (!files) return names;
  for (const std::string& file : *files) {
    if (file.compare(0, scanned.size(), scanned) != 0) continue;
    std::string name = file.substr(scanned.size());
    if (ShaderStage::FromFileName(name) != 0) names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::string> ShaderBinDirectory::ModulePath(const std::string& name) const {
  if (LeavesDirectory(name)) {
    VORN_WARN("Shader module name '" << name << "' leads out of the shader folder '" << directory_
                                     << "', it will not be loaded from there.");
    return std::nullopt;
  }
  return directory_ + name;
}

std::optional<ShaderModuleSource> ShaderBinDirectory::LoadModule(const std::string& name) {
  const uint32_t stage = ShaderStage::FromFileName(name);
  if (stage == 0) return std::nullopt;
  const std::optional<std::string> path = ModulePath(name);
  if (!path || !File::Exists(*path)) return std::nullopt;
  const std::optional<DateTime> modified = FileTime::Read(*path);
  if (!modified) return std::nullopt;
  std::unique_ptr<InputStream> stream = OpenInputStreamFile(*path);
  if (!stream) {
    VORN_ERROR("Failed creating input stream to shader module '" << name << "', will not be able to load.");
    return std::nullopt;
  }
  const uint64_t size = stream->GetSize();
  std::string text;
  // A size beyond what the process can hold is a read that cannot complete, not an exception.
  try {
    text.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (stream->Read(text.data(), text.size()) != text.size()) return std::nullopt;
  return ShaderModuleSource{name, stage, std::move(text), *modified};
}

ShaderModuleState ShaderBinDirectory::ModuleChanged(const std::string& name, const DateTime& time) {
  if (LeavesDirectory(name)) return {false, false};
  const std::string path = directory_ + name;
  if (!File::Exists(path)) return {false, false};
  const std::optional<DateTime> modified = FileTime::Read(path);
  // An unreadable time keeps the loaded module: reloading on every tick would only repeat the failure.
  if (!modified) return {false, true};
  // Any difference counts, also a small one or a step back in time: a tolerance would hide a fix saved
  // right after a broken save, and the running shader would differ from the file for good.
  return {FileTime::ToUnixMilliseconds(*modified) != FileTime::ToUnixMilliseconds(time), true};
}

void ShaderBinDirectory::RefreshPrograms() {
  const std::string path = directory_ + listFileName_;
  if (programs_ && programs_->path == path) {
    const std::optional<DateTime> modified = FileTime::Read(path);
    if (!modified) return;
    // As for modules, any other time is an edit: a second save soon after the first must not be lost.
    if (FileTime::ToUnixMilliseconds(*modified) == FileTime::ToUnixMilliseconds(programs_->modified)) return;
  }
  programs_ = ShaderProgramList::Parse(path);
}

std::vector<std::string> ShaderBinDirectory::ListPrograms() {
  RefreshPrograms();
  std::vector<std::string> names;
  if (!programs_) return names;
  for (const auto& [name, modules] : programs_->programs) names.push_back(name);
  return names;
}

std::optional<ShaderProgramInfo> ShaderBinDirectory::FindProgram(const std::string& name) {
  RefreshPrograms();
  if (!programs_) return std::nullopt;
  const auto found = programs_->programs.find(name);
  if (found == programs_->programs.end()) return std::nullopt;
  return ShaderProgramInfo{name, found->second};
}

}  // namespace vorn
