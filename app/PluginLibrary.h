// A loaded FFGL plugin library: its entry points and the global (instance-less) calls the host makes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/FFGLRecords.h"
#include "app/PluginModule.h"

namespace kavrin {

class PluginLibrary {
 public:
  using PlugMainFunction = uint64_t (*)(uint32_t code, uint64_t input, uint64_t instance);
  using LogFunction = void (*)(const char* text);
  using SetLogCallbackFunction = void (*)(LogFunction callback);

  // Use LoadPluginLibrary. Takes one count on the module (see the destructor).
  PluginLibrary(std::unique_ptr<PluginModule> module, PlugMainFunction plugMain, SetLogCallbackFunction setLogCallback);
  // Deinitialises the plugin (code 2) only when this is the last record of its module, so a second
  // selection of the same file never pulls the library away from an instance that still runs.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // One plugMain call; instance 0 makes a global call.
  uint64_t Call(uint32_t code, uint64_t input, uint64_t instance = 0) const;

  const PluginModule& Module() const { return *module_; }
  // The file the user chose; the module may have been loaded from a private copy of it (hot reload).
  const std::string& SourcePath() const { return sourcePath_; }
  void SetSourcePath(std::string path);
  // What crash reports name: the source path once set, else the file the module was loaded from.
  const std::string& ReportPath() const { return sourcePath_.empty() ? loadedPath_ : sourcePath_; }
  bool HasLogCallback() const { return setLogCallback_ != nullptr; }

  // Code 0; nullopt when the plugin gives no information.
  std::optional<FFGLInfo> GetInfo() const;
  // Code 4; a failure counts as 0.
  uint32_t GetParameterCount() const;
  // Code 5.
  std::string GetParameterName(uint32_t index) const;
  // Code 15.
  uint32_t GetParameterType(uint32_t index) const;
  // Code 41; 0 and 1 when the plugin does not answer.
  FFGLRange GetParameterRange(uint32_t index) const;
  // Code 50; empty when the parameter has no group.
  std::string GetParameterGroup(uint32_t index) const;
  // Codes 43 and 44: file extensions without the dot.
  uint32_t GetFileExtensionCount(uint32_t index) const;
  std::string GetFileExtension(uint32_t index, uint32_t extension) const;

  // A string result: failure and null both read as the empty string.
  static std::string ResultText(uint64_t result);

 private:
  std::unique_ptr<PluginModule> module_;
  PlugMainFunction plugMain_;
  SetLogCallbackFunction setLogCallback_;
  std::string sourcePath_;
  std::string loadedPath_;
};

// Loads the library, initialises it (code 34) and hands it the log callback when it takes one. Null on
// failure, after one error line.
std::unique_ptr<PluginLibrary> LoadPluginLibrary(const std::string& path);
// The same, loading from `path` but naming `shownPath` in the error line (a private copy stands in for the
// user's file); the line's text also goes to *failure when given.
std::unique_ptr<PluginLibrary> LoadPluginLibrary(const std::string& path, const std::string& shownPath,
                                                 std::string* failure);

// The plugin's log lines the log takes in one second; the rest are counted and the count logged once the
// second is over.
constexpr uint32_t kPluginLogLinesPerSecond = 100;

// Given to plugins through SetLogCallback: logs the text as one plugin-level record, at most
// kPluginLogLinesPerSecond a second. Null is ignored.
void PluginLogCallback(const char* text);

// Number of PluginLibrary records alive for the module (tests and diagnostics).
int PluginModuleRecordCount(const PluginModule& module);

}  // namespace kavrin
