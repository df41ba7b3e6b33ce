// The user's remembered selection, parameter values and section states, kept in one small text file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/ParameterValue.h"

namespace kavrin {

class UserSettings {
 public:
  // Nanoseconds on a monotonic clock; SaveIfDue measures the time since the last write with it.
  using Clock = std::function<int64_t()>;

  // Input paths start as the executable's "Resources/Input1.png" and "Resources/Input2.png". The clock is the
  // program clock unless a test passes its own.
  explicit UserSettings(std::string filePath, Clock clock = {});

  // Local user application-data folder / organisation / application / "UserSettings.txt".
  static std::string DefaultFilePath(std::string_view organisation, std::string_view application);

  // Merges the file into the current values; false (values unchanged) when it cannot be read.
  bool Load();
  // Rewrites the whole file atomically now (for plugin and input selections); false (after a warning) when
  // writing failed, and the change stays pending.
  bool Save();
  // Parameter values and open states only mark a pending save, so a dragged slider does not rewrite the file every
  // frame. Call SaveIfDue once per frame: it writes when a change is pending and the last write attempt is at least
  // 250 ms old. Call Flush on every exit path, or the last changes are lost. Both return false only when a write
  // was attempted and failed; the change then stays pending and is tried again.
  bool SaveIfDue();
  bool Flush();
  bool HasPendingSave() const { return pending_; }
  static constexpr int64_t kSaveIntervalNs = 250'000'000;
  // The file's contents as Save writes them.
  std::string Serialise() const;

  // Store the value, replacing one of the other kind, and mark a pending save. Keys and texts with a line break
  // are refused with a warning (false): they would add lines to the file.
  bool SetTextValue(const std::string& key, const std::string& text);
  bool SetNumberValue(const std::string& key, float number);
  // A label seen for the first time counts as open; marks a pending save only when the state changed.
  void SetOpenState(const std::string& label, bool open);
  // True for a label that is not stored.
  bool OpenState(const std::string& label) const;

  // The selection. The setters refuse a path with a line break (warning, previous path kept) and do
  // not save: the caller saves once the selection succeeded.
  const std::string& LoadedPlugin() const { return loadedPlugin_; }
  const std::string& Input1() const { return input1_; }
  const std::string& Input2() const { return input2_; }
  bool SetLoadedPlugin(const std::string& path);
  bool SetInput1(const std::string& path);
  bool SetInput2(const std::string& path);

  // Seconds a plugin call may take before the window says the plugin is not responding; 0 never. A stored
  // value that is no number from 0 to 86400 is logged and the default kept.
  double CallTimeout() const { return callTimeout_; }

  const std::string& FilePath() const { return filePath_; }
  // Null when the key is not stored.
  const ParameterValue* FindParameterValue(const std::string& key) const;
  const std::map<std::string, ParameterValue>& ParameterValues() const { return parameterValues_; }
  const std::map<std::string, bool>& OpenStates() const { return openStates_; }

 private:
  std::string filePath_;
  std::string loadedPlugin_;
  std::string input1_;
  std::string input2_;
  std::map<std::string, ParameterValue> parameterValues_;
  std::map<std::string, bool> openStates_;
  double callTimeout_;
  Clock clock_;
  bool pending_ = false;
  // The first change after start-up is written at once.
  int64_t lastWriteNs_ = INT64_MIN;
};

}  // namespace kavrin
