// The user's remembered selection, parameter values and section states, kept in one small text file.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "app/ParameterValue.h"

namespace kavrin {

class UserSettings {
 public:
  // Input paths start as the executable's "Resources/Input1.png" and "Resources/Input2.png".
  explicit UserSettings(std::string filePath);

  // Local user application-data folder / organisation / application / "UserSettings.txt".
  static std::string DefaultFilePath(std::string_view organisation, std::string_view application);

  // Merges the file into the current values; false (values unchanged) when it cannot be read.
  bool Load();
  // Rewrites the whole file atomically; false (after a warning) when writing failed.
  bool Save();
  // The file's contents as Save writes them.
  std::string Serialise() const;

  // Store the value, replacing one of the other kind, and save. Keys and texts with a line break are
  // refused with a warning: they would add lines to the file.
  bool SetTextValue(const std::string& key, const std::string& text);
  bool SetNumberValue(const std::string& key, float number);
  // A label seen for the first time counts as open; saves only when the state changed.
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
};

}  // namespace kavrin
