// Shader manager: named loading through the bins, unnamed creation, reloading of changed files, reclaim.
#include "engine/shaders/ShaderManager.h"

#include <algorithm>
#include <sstream>

#include "engine/shaders/AutomaticShaderReloader.h"
#include "engine/shaders/ShaderCache.h"
#include "engine/shaders/ShaderCompiler.h"
#include "engine/shaders/ShaderStage.h"
#include "platform/Log.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {

ShaderManager::ShaderManager(const VulkanDevice* device) : device_(device) {}

// The cache is saved before anything is destroyed. Programs are erased from the back, so each
// EraseAt moves nothing. Modules go afterwards with their member table.
ShaderManager::~ShaderManager() {
  if (cache_) cache_->Save();
  LeaveBins();
  ScopedLock lock(programsLock_);
  while (!programs_.Empty()) programs_.EraseAt(programs_.Size() - 1);
}

// A second call replaces the cache, and entries of the old one that were never saved are dropped.
void ShaderManager::SetupCaching(const std::string& cacheFile) { cache_ = std::make_unique<ShaderCache>(cacheFile); }

// Appended at the back, because each lookup walks bins_ from rbegin.
void ShaderManager::AddBin(std::unique_ptr<ShaderBin> bin) {
  if (!bin) return;
  ScopedExclusiveLock lock(binsLock_);
  bins_.push_back(std::move(bin));
}

// binsLock_ shared protects the vector, and binAccess_ still lets only one thread call into the
// bins at a time.
std::optional<ShaderModuleSource> ShaderManager::FindModuleSource(const std::string& name) {
  ScopedSharedLock lock(binsLock_);
  ScopedLock access(binAccess_);
  for (auto bin = bins_.rbegin(); bin != bins_.rend(); ++bin) {
    if (std::optional<ShaderModuleSource> source = (*bin)->LoadModule(name)) return source;
  }
  return std::nullopt;
}

std::optional<ShaderProgramInfo> ShaderManager::FindProgramInfo(const std::string& name) {
  ScopedSharedLock lock(binsLock_);
  ScopedLock access(binAccess_);
  for (auto bin = bins_.rbegin(); bin != bins_.rend(); ++bin) {
    if (std::optional<ShaderProgramInfo> info = (*bin)->FindProgram(name)) return info;
  }
  return std::nullopt;
}

// The newest bin that has the module decides alone; older bins are not asked. If no bin has it,
// nothing counts as changed.
bool ShaderManager::ModuleChanged(const std::string& name, const DateTime& time) {
  ScopedSharedLock lock(binsLock_);
  ScopedLock access(binAccess_);
  for (auto bin = bins_.rbegin(); bin != bins_.rend(); ++bin) {
    const ShaderModuleState state = (*bin)->ModuleChanged(name, time);
    if (state.exists) return state.changed;
  }
  return false;
}

// sourceTime is set before compiling, so ReloadChanged can record the time of text that failed.
ModuleHandle ShaderManager::LoadModule(const std::string& name, std::optional<DateTime>& sourceTime) {
  const std::optional<ShaderModuleSource> source = FindModuleSource(name);
  if (!source) {
    VORN_ERROR("Cannot load shader module '" << name << "', it was not found in any bin.");
    return ModuleHandle();
  }
  sourceTime = source->modified;
  ModuleHandle handle = CreateModule(source->stage, source->source);
  if (!handle.IsValid()) {
    VORN_ERROR("Failed loading shader module '" << name << "', see compilation error messages above.");
  }
  return handle;
}

// Modules load in order and the first failure stops. Modules already loaded stay named.
std::optional<ShaderManager::NamedProgram> ShaderManager::LoadProgram(const std::string& name) {
  std::optional<ShaderProgramInfo> info = FindProgramInfo(name);
  if (!info) {
    VORN_ERROR("Cannot load shader progam '" << name << "', it was not found in any bin.");
    return std::nullopt;
  }
  std::vector<ModuleHandle> handles;
  handles.reserve(info->modules.size());
  for (const std::string& module : info->modules) {
    handles.push_back(GetModule(module));
    if (!handles.back().IsValid()) {
      VORN_ERROR("Failed loading module for shader program '" << name << "', see error messages above.");
      return std::nullopt;
    }
  }
  ProgramHandle program = CreateProgram(handles);
  if (!program.IsValid()) {
    VORN_ERROR("Failed linking shader program '" << name << "', see error messages above.");
    return std::nullopt;
  }
  // Module names are kept so ReloadChanged can find the programs that use a reloaded module.
  return NamedProgram{std::move(info->modules), std::move(program)};
}

ModuleHandle ShaderManager::GetModule(const std::string& name) {
  {
    ScopedSharedLock lock(binsLock_);
    const auto found = moduleNames_.find(name);
    // Fast path: a shared lock only, with no compiling.
    if (found != moduleNames_.end()) return found->second.handle;
  }
  // Compiling takes long: other threads keep using the names meanwhile and may load the same module.
  std::optional<DateTime> modified;
  ModuleHandle handle = LoadModule(name, modified);
  if (!handle.IsValid()) return handle;
  ScopedExclusiveLock lock(binsLock_);
  // If another thread named the module first, this copy is erased and the first one is returned,
  // so every caller gets the same handle. *modified is set because a valid handle implies a bin
  // had the source.
  const auto [entry, inserted] = moduleNames_.try_emplace(name, NamedModule{*modified, handle});
  if (!inserted) {
    modules_.Erase(handle);
    return entry->second.handle;
  }
  return handle;
}

ProgramHandle ShaderManager::GetProgram(const std::string& name) {
  {
    ScopedSharedLock lock(binsLock_);
    const auto found = programNames_.find(name);
    if (found != programNames_.end()) return found->second.handle;
  }
  std::optional<NamedProgram> program = LoadProgram(name);
  if (!program) return ProgramHandle();
  ScopedExclusiveLock lock(binsLock_);
  const auto [entry, inserted] = programNames_.try_emplace(name, *program);
  // Same race rule as for modules. The loser's program is erased under programsLock_, because
  // programs_ is guarded by that lock.
  if (!inserted) {
    ScopedLock tableLock(programsLock_);
    programs_.Erase(program->handle);
    return entry->second.handle;
  }
  return program->handle;
}

ModuleHandle ShaderManager::CreateModule(uint32_t stage, const std::string& source) {
  if (!device_) {
    VORN_ERROR("Cannot create shader module, ShaderManager has no device.");
    return ModuleHandle();
  }
  return ShaderCompiler::CreateModule(*device_, stage, source, library_, modules_, cache_.get());
}

ProgramHandle ShaderManager::CreateProgram(const std::vector<ModuleHandle>& modules) {
  if (!device_) {
    VORN_ERROR("Cannot create shader program, ShaderManager has no device.");
    return ProgramHandle();
  }
  std::unique_ptr<ShaderProgram> program = ShaderProgram::Create(*device_, modules_, modules);
  if (!program) return ProgramHandle();
  ScopedLock lock(programsLock_);
  return programs_.Insert(std::move(program));
}

// Both modules are compiled even if the first fails. A valid one dropped here is held by nobody,
// so Collect or Reclaim frees it.
ProgramHandle ShaderManager::CreateProgram(const std::string& vertexSource, const std::string& fragmentSource) {
  const ModuleHandle vertex = CreateModule(ShaderStage::kVertex, vertexSource);
  const ModuleHandle fragment = CreateModule(ShaderStage::kFragment, fragmentSource);
  if (!vertex.IsValid() || !fragment.IsValid()) return ProgramHandle();
  return CreateProgram({vertex, fragment});
}

VulkanShaderModule* ShaderManager::GetModuleObject(const ModuleHandle& handle) const { return modules_.Find(handle); }

ShaderProgram* ShaderManager::GetProgramObject(const ProgramHandle& handle) const {
  ScopedLock lock(programsLock_);
  return programs_.Lookup(handle);
}

// For example, the table entry plus the name plus the caller's handle gives UseCount 3, which
// returns 2.
int64_t ShaderManager::ProgramHolders(const ProgramHandle& handle) const {
  ScopedLock lock(programsLock_);
  if (programs_.Lookup(handle) == nullptr) return 0;
  // The table's own entry shares the counter with every copy it issued.
  return handle.UseCount() - 1;
}

// The first phase only reads under a shared lock. ModuleChanged takes binsLock_ again inside it.
void ShaderManager::ReloadChanged() {
  std::vector<std::string> changed;
  {
    ScopedSharedLock lock(binsLock_);
    for (const auto& [name, entry] : moduleNames_) {
      if (ModuleChanged(name, entry.modified)) changed.push_back(name);
    }
  }
  if (changed.empty()) return;
  // Name order, so reloads and their messages come in the same order every run.
  std::sort(changed.begin(), changed.end());

  // Compiling happens under the exclusive lock, so name lookups on other threads wait until the
  // reload ends.
  ScopedExclusiveLock lock(binsLock_);
  std::vector<std::string> reloaded;
  for (const std::string& name : changed) {
    std::optional<DateTime> modified;
    ModuleHandle handle = LoadModule(name, modified);
    // at() cannot throw, because nothing erases from moduleNames_.
    NamedModule& entry = moduleNames_.at(name);
    if (handle.IsValid()) {
      // The old module lives on while programs and pipelines made from it hold it.
      entry = NamedModule{*modified, std::move(handle)};
      reloaded.push_back(name);
      continue;
    }
    VORN_ERROR("Failed reloading shader module '" << name << "', see error messages above.");
    // The broken text is not compiled again every tick; the next edit of the file is.
    if (modified) entry.modified = *modified;
  }
  // The count includes modules that failed to reload.
  VORN_INFO("Reloaded " << changed.size() << " shader modules.");

  // Only programs with a module that actually changed are relinked: relinking one whose modules all
  // failed would give an identical program under a new handle, and a new pipeline, on every tick.
  std::vector<std::string> affected;
  for (const auto& [name, entry] : programNames_) {
    const bool uses = std::any_of(entry.modules.begin(), entry.modules.end(), [&](const std::string& module) {
      return std::find(reloaded.begin(), reloaded.end(), module) != reloaded.end();
    });
    if (uses) affected.push_back(name);
  }
  if (affected.empty()) return;
  std::sort(affected.begin(), affected.end());
  for (const std::string& name : affected) {
    // LoadProgram's GetModule calls now find the new handles through moduleNames_. The old program
    // stays in programs_ until no one holds it.
    std::optional<NamedProgram> program = LoadProgram(name);
    if (program) {
      programNames_.at(name) = std::move(*program);
    } else {
      VORN_ERROR("Failed reloading shader program '" << name << "', see error messages above.");
    }
  }
  VORN_INFO("Reloaded " << affected.size() << " shader programs.");
}

std::string ShaderManager::Statistics() const {
  std::ostringstream text;
  text << "Loaded Modules: " << modules_.Size() << "\n";
  ScopedLock lock(programsLock_);
  text << "Loaded Programs: " << programs_.Size();
  return text.str();
}

// Example of how erasing works here: with [A unused, B, C unused], A is erased and C moves to
// position 0 and is erased too. B then moves to position 0, is kept, and the loop ends.
void ShaderManager::Collect() {
  {
    ScopedLock lock(programsLock_);
    // Erasing moves the last entry into the freed position, so that position is looked at again.
    size_t position = 0;
    while (position < programs_.Size()) {
      if (programs_.IsReferencedAt(position)) {
        ++position;
      } else {
        programs_.EraseAt(position);
      }
    }
  }
  // After the programs, so the modules only they held go in the same call.
  modules_.EraseUnreferenced();
}

void ShaderManager::Reclaim() {
  // Modules go first here, so a module held only by a program this call frees waits for the next
  // call.
  modules_.EraseUnreferencedOnePass();
  ScopedLock lock(programsLock_);
  // The position advances even after an erase. With [A unused, B, C unused], A is erased, C moves
  // to position 0 and is passed over, and B is then at position 1.
  for (size_t position = 0; position < programs_.Size(); ++position) {
    if (!programs_.IsReferencedAt(position)) programs_.EraseAt(position);
  }
}

// Each timer tick checks every named module and reloads the changed ones.
void AutomaticShaderReloader::OnTimer() { manager_.ReloadChanged(); }

}  // namespace vorn
