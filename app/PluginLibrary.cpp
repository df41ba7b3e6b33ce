// Loading FFGL plugin libraries and the global plugMain calls, with one deinitialisation per module.
#include "app/PluginLibrary.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"
#include "app/FFGLCodes.h"
#include "app/PluginDiagnostics.h"
#include "app/PluginFileCheck.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

// Records alive per module handle: dlopen hands out one handle per file, however often it is opened.
struct ModuleCounts {
  std::mutex mutex;
  std::map<void*, int> counts;
};

// Never destroyed: a library may still go while static destructors run.
ModuleCounts& Counts() {
  static ModuleCounts* counts = new ModuleCounts;
  return *counts;
}

int CountOf(void* handle) {
  ModuleCounts& c = Counts();
  std::lock_guard lock(c.mutex);
  auto it = c.counts.find(handle);
  return it == c.counts.end() ? 0 : it->second;
}

}  // namespace

PluginLibrary::PluginLibrary(std::unique_ptr<PluginModule> module, PlugMainFunction plugMain,
                             SetLogCallbackFunction setLogCallback)
    : module_(std::move(module)),
      plugMain_(plugMain),
      setLogCallback_(setLogCallback),
      loadedPath_(LoadedFileOf(reinterpret_cast<const void*>(plugMain))) {
  ModuleCounts& c = Counts();
  std::lock_guard lock(c.mutex);
  ++c.counts[module_->handle];
}

PluginLibrary::~PluginLibrary() {
  bool last = false;
  {
    ModuleCounts& c = Counts();
    std::lock_guard lock(c.mutex);
    auto it = c.counts.find(module_->handle);
    if (it != c.counts.end() && --it->second == 0) {
      c.counts.erase(it);
      last = true;
    }
  }
  if (last) Call(FFGLDeinitialise, 0);
  // The module itself stays mapped: only the cell holding its handle goes.
}

void PluginLibrary::SetSourcePath(std::string path) { sourcePath_ = std::move(path); }

uint64_t PluginLibrary::Call(uint32_t code, uint64_t input, uint64_t instance) const {
  PluginCallScope scope(code);
  // Global calls too (code 0, parameter queries): a fault in any of them is the plugin's.
  PluginCallMarker marker(ReportPath().c_str(), code, instance);
  return plugMain_(code, input, instance);
}

std::string PluginLibrary::ResultText(uint64_t result, uint32_t code, uint32_t index, size_t bound) const {
  if (FFGLFailed(result) || result == 0) return {};
  const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(result));
  // Never an unbounded scan: a plugin may hand over bytes without an end.
  const size_t length = strnlen(text, bound + 1);
  if (length <= bound) return std::string(text, length);
  Notice(code, "The plugin '" + ReportPath() + "' gave a string that does not end within " + std::to_string(bound) +
                   " bytes (code " + std::to_string(code) + ", " + FFGLCallName(code) + ", parameter " +
                   std::to_string(index) + "); Kavrin uses its first " + std::to_string(bound) + " bytes.");
  return std::string(text, bound);
}

uint32_t PluginLibrary::BoundedCount(uint32_t count, uint32_t code, uint32_t index, uint32_t bound) const {
  if (count <= bound) return count;
  std::string what = code == FFGLGetParameterCount ? std::string("parameters")
                     : code == FFGLGetElementCount ? "elements for parameter " + std::to_string(index)
                                                   : "file extensions for parameter " + std::to_string(index);
  Notice(code, "The plugin '" + ReportPath() + "' claims " + std::to_string(count) + " " + what + " (code " +
                   std::to_string(code) + ", " + FFGLCallName(code) + "); Kavrin uses the first " +
                   std::to_string(bound) + ".");
  return bound;
}

void PluginLibrary::Notice(uint32_t code, const std::string& line) const {
  const uint64_t bit = uint64_t{1} << (code & 63);
  {
    std::lock_guard lock(noticeMutex_);
    if (noticedCodes_ & bit) return;
    noticedCodes_ |= bit;
    notices_.push_back(line);
  }
  VORN_WARN(line);
}

std::vector<std::string> PluginLibrary::BoundNotices() const {
  std::lock_guard lock(noticeMutex_);
  return notices_;
}

std::optional<FFGLInfo> PluginLibrary::GetInfo() const {
  uint64_t result = Call(FFGLGetInfo, 0);
  if (FFGLFailed(result) || result == 0) return std::nullopt;
  FFGLInfo info;
  std::memcpy(&info, reinterpret_cast<const void*>(static_cast<uintptr_t>(result)), sizeof(info));
  return info;
}

uint32_t PluginLibrary::GetParameterCount() const {
  uint64_t result = Call(FFGLGetParameterCount, 0);
  if (FFGLFailed(result)) return 0;
  return BoundedCount(FFGLLow(result), FFGLGetParameterCount, 0, kMaxPluginParameters);
}

std::string PluginLibrary::GetParameterName(uint32_t index) const {
  return ResultText(Call(FFGLGetParameterName, index), FFGLGetParameterName, index, kMaxPluginNameBytes);
}

uint32_t PluginLibrary::GetParameterType(uint32_t index) const { return FFGLLow(Call(FFGLGetParameterType, index)); }

FFGLRange PluginLibrary::GetParameterRange(uint32_t index) const {
  FFGLRange range{index, 0.0f, 1.0f};
  // A bound that is no finite number would reach the plugin again from a slider or a sweep.
  if (FFGLFailed(Call(FFGLGetRange, reinterpret_cast<uintptr_t>(&range))) || !std::isfinite(range.minimum) ||
      !std::isfinite(range.maximum)) {
    // A plugin may have written before failing; its numbers do not count.
    range.minimum = 0.0f;
    range.maximum = 1.0f;
  }
  range.parameterIndex = index;
  return range;
}

std::string PluginLibrary::GetParameterGroup(uint32_t index) const {
  std::string group;
  GetParameterGroup(index, group);
  return group;
}

void PluginLibrary::GetParameterGroup(uint32_t index, std::string& group) const {
  char buffer[256] = {};
  FFGLStringRequest request{index, buffer, 255};
  if (FFGLLow(Call(FFGLGetGroup, reinterpret_cast<uintptr_t>(&request))) != 0) {
    group.clear();
    return;
  }
  group.assign(buffer, strnlen(buffer, sizeof(buffer)));
}

uint32_t PluginLibrary::GetFileExtensionCount(uint32_t index) const {
  uint64_t result = Call(FFGLGetFileExtensionCount, index);
  if (FFGLFailed(result)) return 0;
  return BoundedCount(FFGLLow(result), FFGLGetFileExtensionCount, index, kMaxFileExtensions);
}

std::string PluginLibrary::GetFileExtension(uint32_t index, uint32_t extension) const {
  FFGLElement element{index, extension};
  return ResultText(Call(FFGLGetFileExtension, reinterpret_cast<uintptr_t>(&element)), FFGLGetFileExtension, index,
                    kMaxPluginNameBytes);
}

std::unique_ptr<PluginLibrary> LoadPluginLibrary(const std::string& path) {
  return LoadPluginLibrary(path, path, nullptr);
}

std::unique_ptr<PluginLibrary> LoadPluginLibrary(const std::string& path, const std::string& shownPath,
                                                 std::string* failure) {
  auto fail = [&](const std::string& message) -> std::unique_ptr<PluginLibrary> {
    VORN_ERROR(message);
    if (failure) *failure = message;
    return nullptr;
  };
  const std::string prefix = "Failed loading ffgl plugin from '" + shownPath + "', ";
  // Checked first: the loader maps a half-written library and the process dies on the first missing page.
  if (std::optional<std::string> damage = FindPluginFileDamage(path)) return fail(prefix + "error: " + *damage);
  std::string error;
  std::unique_ptr<PluginModule> module = OpenPluginModule(path, error);
  if (!module) return fail(prefix + "error: " + error);
  auto plugMain = reinterpret_cast<PluginLibrary::PlugMainFunction>(FindPluginExport(*module, "plugMain"));
  if (!plugMain) return fail(prefix + "dll lacks plugMain function, it probably isn't a ffgl plugin.");
  auto setLogCallback =
      reinterpret_cast<PluginLibrary::SetLogCallbackFunction>(FindPluginExport(*module, "SetLogCallback"));
  if (setLogCallback) setLogCallback(&PluginLogCallback);

  // Before a library record exists, so marked here: a fault in either call is the plugin's.
  auto global = [&](uint32_t code, uint64_t input = 0) {
    PluginCallScope scope(code);
    PluginCallMarker marker(shownPath.c_str(), code, 0);
    return plugMain(code, input, 0);
  };
  void* handle = module->handle;
  if (FFGLLow(global(FFGLInitialise)) != 0) {
    fail(prefix + "plugin's initialization failed.");
    // A library of the same file may still be running an instance: leave it initialised then.
    if (CountOf(handle) == 0) global(FFGLDeinitialise);
    return nullptr;
  }
  auto library = std::make_unique<PluginLibrary>(std::move(module), plugMain, setLogCallback);
  library->SetSourcePath(shownPath);
  // Asked once per library: 1 is yes, anything else (failure included) no.
  library->SetTakesTime(FFGLLow(library->Call(FFGLGetPluginCaps, FFGLCapabilitySetTime)) == 1);
  return library;
}

void PluginLogCallback(const char* text) {
  if (!text) return;
  vorn::Logger& logger = vorn::Logger::Get();
  if (!logger.IsEnabled(vorn::LogPlugin)) return;
  // A plugin that logs in a loop must not bury the host's lines or fill the disk. Never destroyed: a
  // plugin's thread may still log while static destructors run.
  static vorn::LogRateLimit* limit = new vorn::LogRateLimit(kPluginLogLinesPerSecond, "The plugin's log lines");
  limit->Post(vorn::LogRecord(vorn::LogPlugin, text));
}

int PluginModuleRecordCount(const PluginModule& module) { return CountOf(module.handle); }

}  // namespace kavrin
