// A loaded FFGL plugin library: its entry points and the global (instance-less) calls the host makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/FFGLRecords.h"
#include "app/PluginModule.h"

namespace kavrin {

// The most Kavrin takes of what a plugin claims. A count beyond its bound is cut to it; a string that does
// not end within its bound is cut there. Either is reported once per library and call (BoundNotices).
constexpr uint32_t kMaxPluginParameters = 1024;
constexpr uint32_t kMaxOptionElements = 1024;
constexpr uint32_t kMaxFileExtensions = 64;
// Parameter names, element names and file extensions.
constexpr size_t kMaxPluginNameBytes = 1024;
// Text and file parameters' values and defaults.
constexpr size_t kMaxPluginTextBytes = 65536;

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
  // Whether the plugin answered 1 when asked for the set-time capability at load (code 10): only then do its
  // instances get code 20.
  bool TakesTime() const { return takesTime_; }
  void SetTakesTime(bool takes) { takesTime_ = takes; }

  // Code 0; nullopt when the plugin gives no information.
  std::optional<FFGLInfo> GetInfo() const;
  // Code 4; a failure counts as 0, more than kMaxPluginParameters as that many.
  uint32_t GetParameterCount() const;
  // Code 5, at most kMaxPluginNameBytes.
  std::string GetParameterName(uint32_t index) const;
  // Code 15.
  uint32_t GetParameterType(uint32_t index) const;
  // Code 41; 0 and 1 when the plugin does not answer or gives a bound that is no finite number.
  FFGLRange GetParameterRange(uint32_t index) const;
  // Code 50; empty when the parameter has no group.
  std::string GetParameterGroup(uint32_t index) const;
  // The same into a string whose storage the caller keeps (the panel asks every frame).
  void GetParameterGroup(uint32_t index, std::string& group) const;
  // Codes 43 and 44: file extensions without the dot, at most kMaxFileExtensions of them.
  uint32_t GetFileExtensionCount(uint32_t index) const;
  std::string GetFileExtension(uint32_t index, uint32_t extension) const;

  // A string result of call `code` for parameter `index`: failure and null both read as the empty string; a
  // string that does not end within `bound` bytes is cut there (and reported). Only `bound` + 1 bytes are read.
  std::string ResultText(uint64_t result, uint32_t code, uint32_t index, size_t bound) const;
  // A count the plugin gave for call `code` (for parameter `index`, or the parameter count itself), cut to
  // `bound` (and reported).
  uint32_t BoundedCount(uint32_t count, uint32_t code, uint32_t index, uint32_t bound) const;

  // The lines reporting what the plugin claimed beyond a bound, one per call code, in the order they came. Each
  // was logged once when it came.
  std::vector<std::string> BoundNotices() const;

 private:
  std::unique_ptr<PluginModule> module_;
  PlugMainFunction plugMain_;
  SetLogCallbackFunction setLogCallback_;
  std::string sourcePath_;
  std::string loadedPath_;
  bool takesTime_ = false;
  // Logs the line and keeps it, unless the call's code was reported already.
  void Notice(uint32_t code, const std::string& line) const;

  mutable std::mutex noticeMutex_;
  mutable std::vector<std::string> notices_;
  mutable uint64_t noticedCodes_ = 0;
};

// Loads the library, initialises it (code 34), hands it the log callback when it takes one and asks once
// whether it takes the time (code 10). Null on failure, after one error line.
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
