// Owns the engine's shader modules and programs, loads them by name from the shader bins, and reloads
// those whose files changed while the program runs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/shaders/ShaderBin.h"
#include "engine/shaders/ShaderHandles.h"
#include "engine/shaders/ShaderLibrary.h"
#include "engine/shaders/ShaderModuleTable.h"
#include "engine/shaders/ShaderProgram.h"
#include "platform/DateTime.h"
#include "threading/ReadWriteLock.h"
#include "threading/RecursiveLock.h"
#include "vulkan/handles/GarbageBin.h"
#include "vulkan/handles/HandleTable.h"

namespace vorn {

class ShaderCache;
class VulkanDevice;
class VulkanShaderModule;

class ShaderManager : public GarbageBin {
 public:
  // Without a device the manager holds bins but makes no modules.
  explicit ShaderManager(const VulkanDevice* device);
  // Destroys every program, then every module; handles held elsewhere must be gone by now.
  ~ShaderManager() override;

  // Null is ignored. Later bins are searched first, so a folder added last overrides embedded shaders.
  void AddBin(std::unique_ptr<ShaderBin> bin);
  // Keeps compiled code in this file from run to run; written when the manager is destroyed. Before the
  // first module is made.
  void SetupCaching(const std::string& cacheFile);
  // Null without caching.
  ShaderCache* Cache() const { return cache_.get(); }

  // Loads and compiles the module on first request; invalid (after error lines) when it cannot be loaded.
  ModuleHandle GetModule(const std::string& name);
  // Loads the program's modules and links it on first request; invalid when it cannot be loaded.
  ProgramHandle GetProgram(const std::string& name);

  // Unnamed shaders: held only by their users, freed by Reclaim once those let go.
  ModuleHandle CreateModule(uint32_t stage, const std::string& source);
  ProgramHandle CreateProgram(const std::vector<ModuleHandle>& modules);
  // A vertex and a fragment module compiled from text and linked; invalid if either fails.
  ProgramHandle CreateProgram(const std::string& vertexSource, const std::string& fragmentSource);

  // Null for a stale or invalid handle.
  VulkanShaderModule* GetModuleObject(const ModuleHandle& handle) const;
  ShaderProgram* GetProgramObject(const ProgramHandle& handle) const;
  // Live handles to the program besides the manager's own table entry: the name's while it names the
  // program, users', frames' in flight, and `handle` itself when it is a copy. 0 when it does not resolve.
  // Once only one holder's copies are left, nobody else can get a new one, so the count cannot grow again.
  int64_t ProgramHolders(const ProgramHandle& handle) const;

  // Recompiles named modules whose source changed and relinks the named programs using them. A module
  // that fails keeps its previous code, and is not retried until its file changes again.
  void ReloadChanged();

  std::string Statistics() const;

  // Destroys programs, then modules, that no handle outside the manager refers to any more: replaced ones
  // once their last user (a frame in flight, a pipeline) let go, and unnamed ones their users dropped.
  // Whatever a running frame draws with is held by that frame, and each pipeline holds its program.
  void Collect() override;
  // Destroys modules, then programs, that nobody outside the manager refers to. One forward pass each:
  // an entry moved into a position already passed waits for the next call.
  void Reclaim() override;

  ShaderLibrary& Library() { return library_; }

 private:
  struct NamedModule {
    DateTime modified;
    ModuleHandle handle;
  };
  struct NamedProgram {
    std::vector<std::string> modules;
    ProgramHandle handle;
  };
  // A module's source as the newest bin that has it gives it, or nothing.
  std::optional<ShaderModuleSource> FindModuleSource(const std::string& name);
  std::optional<ShaderProgramInfo> FindProgramInfo(const std::string& name);
  // Finds the module in the bins and compiles it; invalid after the error line naming the module.
  // `sourceTime` is set whenever a bin had the source, even if it did not compile.
  ModuleHandle LoadModule(const std::string& name, std::optional<DateTime>& sourceTime);
  // The program by its description in the bins, linked from named modules; nothing after an error line.
  std::optional<NamedProgram> LoadProgram(const std::string& name);
  ProgramHandle InsertProgram(std::unique_ptr<ShaderProgram> program);
  // Whether any bin, newest first, has a newer version of the module than the one loaded at `time`.
  bool ModuleChanged(const std::string& name, const DateTime& time);

  const VulkanDevice* device_;
  std::unique_ptr<ShaderCache> cache_;
  // "#import" texts; nothing adds any yet.
  ShaderLibrary library_;

  // Guards bins_, moduleNames_ and programNames_. Re-entrant: a reload holding it exclusively loads
  // programs through GetModule, which takes it shared.
  mutable ReadWriteLock binsLock_;
  // Bins keep no locks and some refresh caches on lookups, so calls into them are one at a time even
  // while several threads hold binsLock_ shared. Taken only inside binsLock_.
  RecursiveLock binAccess_;
  std::vector<std::unique_ptr<ShaderBin>> bins_;
  std::unordered_map<std::string, NamedModule> moduleNames_;
  std::unordered_map<std::string, NamedProgram> programNames_;

  // Declared after the names so programs go first, then modules, then the names.
  ShaderModuleTable modules_;
  mutable RecursiveLock programsLock_;
  HandleTable<ShaderProgram, ProgramHandle> programs_;
};

}  // namespace vorn
