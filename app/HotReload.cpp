// Hot reload's portable part: when a watched file holds a new build, the private copies, and the parameter
// values carried from one build to the next.
#include "app/HotReload.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "app/FFGLCodes.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/PluginModule.h"

namespace kavrin {

namespace {

// Copy names are unique in the process, whichever object made them.
std::atomic<uint64_t> copyCounter{0};

}  // namespace

void PluginFileWatcher::Watch(const std::string& path, std::optional<PluginFileStamp> loaded) {
  path_ = path;
  taken_ = loaded;
  previous_ = loaded;
}

void PluginFileWatcher::Stop() {
  path_.clear();
  taken_.reset();
  previous_.reset();
}

bool PluginFileWatcher::Poll() {
  if (path_.empty()) return false;
  const std::optional<PluginFileStamp> current = ReadPluginFileStamp(path_);
  const bool settled = current && previous_ && *current == *previous_;
  previous_ = current;
  return settled && (!taken_ || *taken_ != *current);
}

void PluginFileWatcher::Taken(std::optional<PluginFileStamp> stamp) { taken_ = stamp; }

PrivatePluginCopies::~PrivatePluginCopies() {
  std::error_code error;
  for (const std::string& copy : copies_) std::filesystem::remove(copy, error);
  // Only when empty: another object of this process may still have copies in it.
  std::filesystem::remove(Folder(), error);
}

std::string PrivatePluginCopies::Copy(const std::string& path, std::string& error) {
  // Copying opens the file: a FIFO would wait for a writer, a device might never end.
  if (std::optional<std::string> reason = NotRegularFileReason(path)) {
    error = *reason;
    return {};
  }
  static std::once_flag abandoned;
  std::call_once(abandoned, &PrivatePluginCopies::RemoveAbandonedFolders);
  const std::string folder = Folder();
  if (!MakeFolder(folder, error)) return {};
  const std::string copy =
      folder + std::to_string(++copyCounter) + "-" + std::filesystem::path(path).filename().string();
  std::error_code failure;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::none, failure);
  if (failure) {
    std::filesystem::remove(copy, failure);
    error = "cannot copy it to " + folder + ": " + failure.message();
    return {};
  }
  copies_.push_back(copy);
  return copy;
}

void PrivatePluginCopies::Remove(const std::string& copy) {
  // Never a path this object did not make: a load that fell back to the user's own file hands that in.
  if (std::erase(copies_, copy) == 0) return;
  std::error_code error;
  std::filesystem::remove(copy, error);
}

std::vector<NamedParameterValue> CaptureParameterValues(const PluginLibrary& library, const PluginInstance& instance) {
  std::vector<NamedParameterValue> values;
  const uint32_t count = library.GetParameterCount();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = library.GetParameterType(i);
    if (type == FFGLEvent) continue;
    NamedParameterValue value{library.GetParameterName(i), 0.0f};
    if (FFGLIsTextParameter(type))
      value.value = instance.GetTextValue(i);
    else
      value.value = instance.GetNumberValue(i);
    values.push_back(std::move(value));
  }
  return values;
}

size_t ApplyParameterValues(const PluginLibrary& library, PluginInstance& instance,
                            const std::vector<NamedParameterValue>& values) {
  // Occurrences per name on both sides, so duplicated names pair up in order.
  std::map<std::string, std::vector<const NamedParameterValue*>> byName;
  for (const NamedParameterValue& value : values) byName[value.name].push_back(&value);
  std::map<std::string, size_t> used;
  size_t set = 0;
  const uint32_t count = library.GetParameterCount();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t type = library.GetParameterType(i);
    if (type == FFGLEvent) continue;
    const std::string name = library.GetParameterName(i);
    auto found = byName.find(name);
    if (found == byName.end()) continue;
    const size_t occurrence = used[name]++;
    if (occurrence >= found->second.size()) continue;
    const NamedParameterValue& value = *found->second[occurrence];
    // A number handed to a text parameter would be read as a pointer by the plugin.
    if (const std::string* text = std::get_if<std::string>(&value.value)) {
      if (!FFGLIsTextParameter(type)) continue;
      instance.SetTextValue(i, *text);
    } else {
      if (FFGLIsTextParameter(type)) continue;
      instance.SetNumberValue(i, std::get<float>(value.value));
    }
    ++set;
  }
  return set;
}

}  // namespace kavrin
