// Hot reload of a rebuilt plugin: the file's stamp polled until a new build stands still, private copies
// that let the loader map each build afresh, and the parameter values carried over by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavrin {

class PluginInstance;
class PluginLibrary;

// What changes when a file is rewritten or replaced.
struct PluginFileStamp {
  int64_t modifiedNs = 0;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const PluginFileStamp&) const = default;
};

// Nullopt when the file cannot be read.
std::optional<PluginFileStamp> ReadPluginFileStamp(const std::string& path);

// Decides when the watched file holds a new build worth loading. Not thread-safe; the owner polls it.
class PluginFileWatcher {
 public:
  // The poll period the application uses: two agreeing polls take between one and two periods.
  static constexpr int64_t kPeriodNs = 500'000'000;

  // Watches `path`; `loaded` is the stamp of the build running now (nullopt when unknown: the next stable
  // stamp then counts as new).
  void Watch(const std::string& path, std::optional<PluginFileStamp> loaded);
  void Stop();
  const std::string& Path() const { return path_; }

  // One poll. True when the file differs from the last build taken and the previous poll saw exactly the
  // same stamp, so a file still being written is not taken. A missing file is never taken.
  bool Poll();
  // Records the stamp a reload read (whether or not the build loaded), so it is not tried again.
  void Taken(std::optional<PluginFileStamp> stamp);

 private:
  std::string path_;
  std::optional<PluginFileStamp> taken_;
  std::optional<PluginFileStamp> previous_;
};

// Uniquely named copies of plugin files in this process's private folder ($TMPDIR/kavrin-<pid>/, mode
// 0700): the dynamic loader hands back the library it already mapped for a path it has seen, and a file
// rewritten in place under a mapped library would crash the plugin running from it. A copy is removed as soon
// as the loader is done with it (its mapping outlives the name, and the libraries are never unloaded), so the
// folder holds a copy only while it is being loaded. Copies still on disk, and the folder once empty, go with
// this object. A process that ended without its destructors (or died inside a load) leaves its folder behind:
// the first copy of a process removes such folders of this user whose process is gone.
class PrivatePluginCopies {
 public:
  PrivatePluginCopies() = default;
  ~PrivatePluginCopies();
  PrivatePluginCopies(const PrivatePluginCopies&) = delete;
  PrivatePluginCopies& operator=(const PrivatePluginCopies&) = delete;

  // The copy's path, or empty with the reason in `error`. Anything but a regular file is refused unopened.
  std::string Copy(const std::string& path, std::string& error);
  // Removes a copy once the loader has mapped it, or after it failed to load. Only copies this object made.
  void Remove(const std::string& copy);
  // $TMPDIR/kavrin-<pid>/
  static std::string Folder();
  // Removes the folders of this user's processes that have ended (native/). The first Copy calls it.
  static void RemoveAbandonedFolders();

 private:
  // Creates the folder, or accepts it when it is already this user's and private (native/).
  static bool MakeFolder(const std::string& folder, std::string& error);

  std::vector<std::string> copies_;
};

// A parameter's current value under its name, for the next build of the same plugin.
struct NamedParameterValue {
  std::string name;
  std::variant<float, std::string> value;
};

// Every parameter's current value (code 9), events left out (they hold no value).
std::vector<NamedParameterValue> CaptureParameterValues(const PluginLibrary& library, const PluginInstance& instance);
// Sets each value on the parameter of the same name and the same kind (text or number); the k-th of several
// parameters sharing a name takes the k-th value of that name. Returns how many were set.
size_t ApplyParameterValues(const PluginLibrary& library, PluginInstance& instance,
                            const std::vector<NamedParameterValue>& values);

}  // namespace kavrin
