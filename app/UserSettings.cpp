// Reading and writing the settings file: "key=value" lines, kind suffixes on parameter and section keys.
#include "app/UserSettings.h"

#include <cctype>
#include <cfloat>
#include <cmath>

#include "app/CallWatchdog.h"
#include "app/CommandLine.h"
#include "threading/ProgramClock.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kavrin {

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// One line of the file: a key or value with a line break would split into lines of its own.
bool Refused(std::string_view what, std::string_view key, std::string_view value) {
  // Only the key and value are tested. Callers pass an empty view for the part they do not store,
  // and an empty view holds no break.
  if (!HasLineBreak(key) && !HasLineBreak(value)) return false;
  VORN_WARN("User setting " << what << " not stored, it contains a line break.");
  return true;
}

// A stored number: text that starts with no number gives 0, and digits are what a number starts with ("nan" and
// "inf" are none); a number no float can hold gives 0 too. A plugin never gets a value that is not finite.
float StoredNumber(std::string_view text) {
  const std::string t = vorn::Text::Trim(text);
  // The sign and one leading point are skipped to reach the character that must be a digit. "-.5"
  // reaches '5' and parses to -0.5, while "nan", "inf" and "e5" stop at a letter and give 0.
  size_t at = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (at < t.size() && t[at] == '.') ++at;
  if (at >= t.size() || !std::isdigit(static_cast<unsigned char>(t[at]))) return 0.0f;
  const double value = vorn::Text::ParseFloat(t);
  // A finite double past float range, such as 1e40, would become infinite as a float, so it gives
  // 0 instead.
  return std::isfinite(value) && std::fabs(value) <= FLT_MAX ? static_cast<float>(value) : 0.0f;
}

// The path is relative to the executable's folder, not to the working directory.
std::string DefaultInput(const char* name) {
  return vorn::File::Join(vorn::File::GetSpecialLocation(vorn::File::SpecialLocation::ExecutableDirectory),
                          std::string("Resources/") + name);
}

}  // namespace

// An empty clock is replaced by the program clock, so clock_ is never empty when Save or SaveIfDue
// calls it.
UserSettings::UserSettings(std::string filePath, Clock clock)
    : filePath_(std::move(filePath)),
      input1_(DefaultInput("Input1.png")),
      input2_(DefaultInput("Input2.png")),
      callTimeout_(kDefaultCallTimeoutSeconds),
      clock_(clock ? std::move(clock) : Clock(&vorn::ProgramClock::NowNs)) {}

std::string UserSettings::DefaultFilePath(std::string_view organisation, std::string_view application) {
  using namespace vorn::File;
  std::string folder =
      Join(Join(GetSpecialLocation(SpecialLocation::LocalUserApplicationData), organisation), application);
  return Join(folder, "UserSettings.txt");
}

bool UserSettings::Load() {
  auto bytes = vorn::File::ReadAll(filePath_);
  if (!bytes) return false;
  std::string text(bytes->begin(), bytes->end());
  size_t start = 0;
  // The loop runs while start is at most the size, so a last line with no line break is still
  // read. After that line, start passes the size and the loop ends. With "\r\n" endings, the empty
  // piece between the two characters has no '=' and is skipped.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // The split is at the first '=', so a value may hold further '=' characters. Lines without
    // one, blank ones included, are ignored.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key = vorn::Text::Trim(line.substr(0, equals));
    std::string value = vorn::Text::Trim(line.substr(equals + 1));
    // A later line for the same key overrides an earlier one. Keys with no known name or suffix
    // are dropped, and stored values absent from the file keep their current state.
    if (key == "loadedPlugin") {
      loadedPlugin_ = value;
    } else if (key == "input1") {
      input1_ = value;
    } else if (key == "input2") {
      input2_ = value;
    } else if (key == "callTimeout") {
      std::string error;
      if (const std::optional<double> seconds = ParseCallTimeout(value, error))
        callTimeout_ = *seconds;
      else
        VORN_WARN("User setting callTimeout '" << value << "' ignored: it is no number of seconds from 0 to 86400.");
    } else if (vorn::Text::EndsWith(key, "(T)")) {
      // The kind suffix is stripped before storing, so "Gain(F)" is kept under "Gain". A text and
      // a number of one name therefore share one entry, and the later line wins.
      parameterValues_[key.substr(0, key.size() - 3)] = value;
    } else if (vorn::Text::EndsWith(key, "(F)")) {
      parameterValues_[key.substr(0, key.size() - 3)] = StoredNumber(value);
    } else if (vorn::Text::EndsWith(key, "(OS)")) {
      openStates_[key.substr(0, key.size() - 4)] = vorn::Text::IsTrue(value);
    }
  }
  return true;
}

std::string UserSettings::Serialise() const {
  std::string out;
  out.reserve(64 * (3 + parameterValues_.size() + openStates_.size()));
  auto line = [&out](std::string_view key, std::string_view suffix, std::string_view value) {
    out.append(key);
    out.append(suffix);
    out.push_back('=');
    out.append(value);
    out.push_back('\n');
  };
  line("loadedPlugin", "", loadedPlugin_);
  line("input1", "", input1_);
  line("input2", "", input2_);
  line("callTimeout", "", FormatSeconds(callTimeout_));
  // Each value is written with its kind's suffix, so Load reads it back as the same kind. Map
  // order sorts the lines by key.
  for (const auto& [key, value] : parameterValues_) {
    if (const std::string* text = std::get_if<std::string>(&value))
      line(key, "(T)", *text);
    else
      line(key, "(F)", vorn::Text::FormatFloat(std::get<float>(value), 3));
  }
  for (const auto& [label, open] : openStates_) line(label, "(OS)", open ? "true" : "false");
  return out;
}

bool UserSettings::Save() {
  // Stamped before writing so that a failing disk is retried once per interval, not every frame.
  lastWriteNs_ = clock_();
  std::string text = Serialise();
  // A failed write sets pending_ even when nothing was pending. SaveIfDue then retries once per
  // interval until a write succeeds.
  if (!vorn::File::WriteAll(filePath_, text.data(), text.size())) {
    pending_ = true;
    return false;
  }
  pending_ = false;
  return true;
}

bool UserSettings::SaveIfDue() {
  if (!pending_) return true;
  // Subtracting from INT64_MIN would overflow; nothing written yet is always due.
  if (lastWriteNs_ != INT64_MIN && clock_() - lastWriteNs_ < kSaveIntervalNs) return true;
  // Example: with the last attempt at 1.00 s, a call at 1.10 s returned above (100 ms is under 250
  // ms), and a call at 1.30 s writes here.
  return Save();
}

// With nothing pending, no file is touched. Otherwise Save runs at once, whatever the interval.
bool UserSettings::Flush() { return !pending_ || Save(); }

bool UserSettings::SetTextValue(const std::string& key, const std::string& text) {
  if (Refused("'" + key + "'", key, text)) return false;
  parameterValues_[key] = text;
  pending_ = true;
  return true;
}

bool UserSettings::SetNumberValue(const std::string& key, float number) {
  // A number holds no line break, so only the key is checked.
  if (Refused("'" + key + "'", key, {})) return false;
  parameterValues_[key] = number;
  pending_ = true;
  return true;
}

void UserSettings::SetOpenState(const std::string& label, bool open) {
  if (Refused("'" + label + "'", label, {})) return;
  // A new label is inserted as open, the state OpenState reports for unknown labels. So a first
  // close marks a save, while a first open does not.
  auto [it, inserted] = openStates_.try_emplace(label, true);
  if (it->second == open) return;
  it->second = open;
  pending_ = true;
}

bool UserSettings::OpenState(const std::string& label) const {
  auto it = openStates_.find(label);
  return it == openStates_.end() || it->second;
}

bool UserSettings::SetLoadedPlugin(const std::string& path) {
  if (Refused("loadedPlugin", {}, path)) return false;
  loadedPlugin_ = path;
  return true;
}

bool UserSettings::SetInput1(const std::string& path) {
  if (Refused("input1", {}, path)) return false;
  input1_ = path;
  return true;
}

bool UserSettings::SetInput2(const std::string& path) {
  if (Refused("input2", {}, path)) return false;
  input2_ = path;
  return true;
}

const ParameterValue* UserSettings::FindParameterValue(const std::string& key) const {
  auto it = parameterValues_.find(key);
  // The pointer refers to the map's element and stays valid until that key is erased. A later Set
  // call for the key changes what it points at.
  return it == parameterValues_.end() ? nullptr : &it->second;
}

}  // namespace kavrin
