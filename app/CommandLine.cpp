// The option scan, the application of the options, and the description of a selected plugin in the log.
#include "app/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "app/CallWatchdog.h"
#include "app/FFGLCodes.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace kavrin {

namespace {

// Formats each float in the parameter log with precision 3 passed to FormatFloat, so the default,
// range bounds and element values all print the same way.
std::string Number(float value) { return vorn::Text::FormatFloat(value, 3); }

// Logs one line for parameter `index`: its name, display name, type, group, value and range, plus
// a hidden marker. The lines for option elements or file extensions follow inside a nested log
// scope. DescribePlugin calls it for every index below the library's parameter count.
void DescribeParameter(const PluginInstance& instance, uint32_t index) {
  const PluginLibrary& library = instance.Library();
  const uint32_t type = library.GetParameterType(index);
  // Only a text parameter's default is a string; a file parameter's string is its current value, and
  // reading any other answer as a pointer could crash.
  std::string value;
  if (type == FFGLText)
    value = "default '" + instance.GetDefaultText(index) + "'";
  else if (type == FFGLFile)
    value = "value '" + instance.GetTextValue(index) + "'";
  else
    value = "default " + Number(instance.GetDefaultNumber(index));
  // The range is read and logged for every type, text and file parameters included.
  const FFGLRange range = library.GetParameterRange(index);
  VORN_INFO("Parameter " << index << ": name '" << library.GetParameterName(index) << "', display name '"
                         << instance.GetDisplayName(index) << "', type " << type << ", group '"
                         << library.GetParameterGroup(index) << "', " << value << ", range " << Number(range.minimum)
                         << " to " << Number(range.maximum) << (instance.IsParameterVisible(index) ? "" : ", hidden"));
  // Held until the function returns, so each element or extension line below is logged inside this
  // scope, under the parameter's own line.
  vorn::LogScope scope;
  // Element names and values are asked only of option parameters, and extensions only of file
  // parameters. No parameter is both, so at most one of the two loops runs.
  if (type == FFGLOption) {
    const uint32_t count = instance.GetElementCount(index);
    for (uint32_t e = 0; e < count; ++e)
      VORN_INFO("Element " << e << ": '" << instance.GetElementName(index, e)
                           << "' = " << Number(instance.GetElementValue(index, e)));
  }
  if (type == FFGLFile) {
    const uint32_t count = library.GetFileExtensionCount(index);
    for (uint32_t e = 0; e < count; ++e)
      VORN_INFO("Extension " << e << ": '" << library.GetFileExtension(index, e) << "'");
  }
}

// The whole text as a decimal number within [minimum, maximum].
std::optional<uint32_t> ParseCount(std::string_view text, uint32_t minimum, uint32_t maximum) {
  // std::from_chars for an unsigned type rejects a sign, leading spaces and values above
  // 4294967295. The end check rejects trailing text, so "12x" fails while "12" passes. Empty text
  // fails too. For example, "0" with minimum 1 gives nothing.
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

// These limits match the numbers the -CheckFrames and -CheckInstances error messages quote, so a
// change here needs the same change in those messages.
constexpr uint32_t kMaxCheckFrames = 10'000'000;
constexpr uint32_t kMaxCheckInstances = 16;

// The whole text as a finite number within [minimum, maximum].
std::optional<double> ParseReal(const std::string& text, double minimum, double maximum) {
  // std::from_chars for double takes forms such as "2.5", "1e3" or "inf", but not a leading '+'.
  // The isfinite test drops infinities and NaN, and the bounds are inclusive. For example, "1e10"
  // against a maximum of 1e9 gives nothing.
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < minimum || value > maximum)
    return std::nullopt;
  return value;
}

// "WIDTHxHEIGHT", both whole numbers of at least 1.
std::optional<std::pair<uint32_t, uint32_t>> ParseSize(std::string_view value) {
  // The text splits at the first 'x', so "640x480" gives 640 and 480. "640x480x2" fails because
  // "480x2" has trailing text, and "x480" fails because its width is empty. An uppercase 'X' is
  // not a separator.
  const size_t x = value.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  constexpr uint32_t kAny = std::numeric_limits<uint32_t>::max();
  const std::optional<uint32_t> width = ParseCount(value.substr(0, x), 1, kAny);
  const std::optional<uint32_t> height = ParseCount(value.substr(x + 1), 1, kAny);
  if (!width || !height) return std::nullopt;
  return std::make_pair(*width, *height);
}

// These options take a file path, so an empty value gets its own error instead of being stored as
// a path.
bool IsPathOption(std::string_view option) {
  return option == "-SelectPlugin" || option == "-SelectInput1" || option == "-SelectInput2" ||
         option == "-SaveOutput" || option == "-CompareOutput" || option == "-Report";
}

}  // namespace

// Walks every argument, argv[0] included, and silently skips anything that is neither a flag nor a
// valued option. A later occurrence of an option overwrites an earlier one, except -SetParameter,
// which appends. Errors pile up in options.errors and scanning goes on, so one run reports every
// bad value at once.
CheckOptions ScanCheckOptions(int argc, char** argv) {
  CheckOptions options;
  static constexpr std::string_view kValued[] = {
      "-SelectPlugin", "-SelectInput1",  "-SelectInput2", "-CheckFrames", "-CheckSize",     "-SetParameter",
      "-SaveOutput",   "-CompareOutput", "-Tolerance",    "-Report",      "-CallTimeout",   "-StartTime",
      "-FrameRate",    "-Tempo",         "-TimeUnit",     "-CheckResize", "-CheckInstances"};
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "-SweepParameters") {
      options.sweep = true;
      continue;
    }
    if (argument == "-RealTime") {
      options.realTime = true;
      continue;
    }
    bool valued = false;
    for (std::string_view option : kValued) valued = valued || argument == option;
    if (!valued) continue;
    // A valued option given as the last argument has nothing to consume. It is recorded as an
    // error and the loop ends on the next pass.
    if (i + 1 >= argc) {
      // A check run still, so a script that lost the number fails instead of opening a window.
      if (argument == "-CheckFrames") options.requested = true;
      options.errors.push_back(std::string(argument) + " has no value: it is the last argument.");
      continue;
    }
    // Consuming the value here means a value such as "-Report" is taken as the previous option's
    // value and never matched as an option itself.
    const std::string value = argv[++i];  // the value is never read as an option
    if (value.empty() && IsPathOption(argument)) {
      options.errors.push_back(std::string(argument) + " needs a path, not ''.");
      continue;
    }
    if (argument == "-SelectPlugin") {
      options.plugin = value;
    } else if (argument == "-SelectInput1") {
      options.input1 = value;
    } else if (argument == "-SelectInput2") {
      options.input2 = value;
    } else if (argument == "-CheckFrames") {
      // Set before parsing, so a bad frame count still makes the run a check run that fails with
      // the error.
      options.requested = true;
      if (const std::optional<uint32_t> frames = ParseCount(value, 1, kMaxCheckFrames))
        options.frames = *frames;
      else
        options.errors.push_back("-CheckFrames needs a whole number of frames from 1 to 10000000, not '" + value +
                                 "'.");
    } else if (argument == "-CheckSize") {
      // The device's largest image is known only once its context is asked (the check run does so).
      if (const auto size = ParseSize(value)) {
        options.width = size->first;
        options.height = size->second;
      } else {
        options.errors.push_back("-CheckSize needs WIDTHxHEIGHT, whole numbers of at least 1, not '" + value + "'.");
      }
    } else if (argument == "-SetParameter") {
      // find runs first, so front() is never reached on an empty value. "=5" is rejected for
      // having no name. "Name=" passes here, and its name and value are judged only later, against
      // the plugin.
      if (value.find('=') == std::string::npos || value.front() == '=')
        options.errors.push_back("-SetParameter needs \"Name=Value\", not '" + value + "'.");
      else
        options.setParameters.push_back(value);
    } else if (argument == "-SaveOutput") {
      options.saveOutput = value;
    } else if (argument == "-CompareOutput") {
      options.compareOutput = value;
    } else if (argument == "-Tolerance") {
      // Stored as an int in the range 0 to 255.
      if (const std::optional<uint32_t> tolerance = ParseCount(value, 0, 255))
        options.tolerance = static_cast<int>(*tolerance);
      else
        options.errors.push_back("-Tolerance needs a whole number from 0 to 255, not '" + value + "'.");
    } else if (argument == "-Report") {
      options.report = value;
    } else if (argument == "-CallTimeout") {
      std::string error;
      // Assigned even on failure. An empty callTimeout is what triggers the error from
      // ParseCallTimeout.
      options.callTimeout = ParseCallTimeout(value, error);
      if (!options.callTimeout) options.errors.push_back(error);
    } else if (argument == "-StartTime") {
      if (const std::optional<double> seconds = ParseReal(value, 0.0, 1e9))
        options.startTime = *seconds;
      else
        options.errors.push_back("-StartTime needs a number of seconds from 0 to 1000000000, not '" + value + "'.");
    } else if (argument == "-FrameRate") {
      // ParseReal allows 0, so the extra rate > 0 test is what rejects "0". For example, "0" gives
      // the error and "60" gives 60.
      if (const std::optional<double> rate = ParseReal(value, 0.0, 1000.0); rate && *rate > 0.0)
        options.frameRate = *rate;
      else
        options.errors.push_back("-FrameRate needs a number of frames a second above 0 and at most 1000, not '" +
                                 value + "'.");
    } else if (argument == "-Tempo") {
      if (const std::optional<double> tempo = ParseReal(value, kMinTempo, kMaxTempo))
        options.tempo = *tempo;
      else
        options.errors.push_back("-Tempo needs a number of beats a minute from 20 to 999, not '" + value + "'.");
    } else if (argument == "-TimeUnit") {
      if (const std::optional<TimeUnit> unit = ParseTimeUnit(value))
        options.timeUnit = *unit;
      else
        options.errors.push_back("-TimeUnit needs seconds or milliseconds, not '" + value + "'.");
    } else if (argument == "-CheckResize") {
      if (const auto size = ParseSize(value)) {
        options.resizeWidth = size->first;
        options.resizeHeight = size->second;
      } else {
        options.errors.push_back("-CheckResize needs WIDTHxHEIGHT, whole numbers of at least 1, not '" + value + "'.");
      }
    } else if (argument == "-CheckInstances") {
      if (const std::optional<uint32_t> count = ParseCount(value, 1, kMaxCheckInstances))
        options.instances = *count;
      else
        options.errors.push_back("-CheckInstances needs a whole number of instances from 1 to 16, not '" + value +
                                 "'.");
    }
  }
  return options;
}

// Accepts a whole, finite number of seconds from 0 to kMaxCallTimeoutSeconds, inclusive. On
// failure it fills `error` and returns nothing. The message gives 0 as meaning no limit.
std::optional<double> ParseCallTimeout(const std::string& value, std::string& error) {
  double seconds = 0.0;
  const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (value.empty() || failure != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
      seconds < 0.0 || seconds > kMaxCallTimeoutSeconds) {
    error = "-CallTimeout needs a number of seconds from 0 to 86400 (0: no limit), not '" + value + "'.";
    return std::nullopt;
  }
  return seconds;
}

// Picks out only the three selection options, as (kind, value) pairs in argument order. Unlike
// ScanCheckOptions, it drops an option given as the last argument without any error and keeps
// empty values. The break stops comparing once one option has matched.
std::vector<StartupOption> ScanOptions(int argc, char** argv) {
  static const struct {
    const char* text;
    StartupOption::Kind kind;
  } options[] = {
      {"-SelectPlugin", StartupOption::Plugin},
      {"-SelectInput1", StartupOption::Input1},
      {"-SelectInput2", StartupOption::Input2},
  };
  std::vector<StartupOption> found;
  for (int i = 0; i < argc; ++i) {
    for (const auto& option : options) {
      if (std::strcmp(argv[i], option.text) != 0) continue;
      if (i + 1 < argc) {
        found.push_back({option.kind, argv[i + 1]});
        ++i;  // the value is never read as an option
      }
      break;
    }
  }
  return found;
}

// Applies the options in scanned order. A repeated -SelectPlugin therefore selects each plugin in
// turn, and the last one that succeeds stays selected.
void ApplyStartupOptions(const std::vector<StartupOption>& options, StartupTarget& target) {
  for (const StartupOption& option : options) {
    switch (option.kind) {
      case StartupOption::Plugin:
        // Nothing chosen is no failure to report.
        if (option.value.empty() || !target.SelectPlugin(option.value)) break;
        // The plugin is described only when the target has a current instance after the selection.
        if (const PluginInstance* instance = target.CurrentPluginInstance()) DescribePlugin(option.value, *instance);
        break;
      case StartupOption::Input1: target.SetStartupInput1(option.value); break;
      case StartupOption::Input2: target.SetStartupInput2(option.value); break;
    }
  }
}

// Logs the plugin's information line, or a line saying it gives none. Then, inside a log scope, it
// logs the parameter count and each parameter through DescribeParameter.
void DescribePlugin(const std::string& path, const PluginInstance& instance) {
  const PluginLibrary& library = instance.Library();
  if (std::optional<FFGLInfo> info = library.GetInfo()) {
    VORN_INFO("Plugin '" << path << "': name '" << FFGLInfoName(*info) << "', unique ID '"
                         << std::string(info->uniqueId, strnlen(info->uniqueId, sizeof(info->uniqueId))) << "', FFGL "
                         << info->apiMajorVersion << "." << info->apiMinorVersion << ", "
                         << FFGLPluginTypeName(info->pluginType) << ".");
  } else {
    VORN_INFO("Plugin '" << path << "' gives no information.");
  }
  vorn::LogScope scope;
  // The count comes from the library, not the instance, and bounds the indices passed to
  // DescribeParameter.
  const uint32_t count = library.GetParameterCount();
  VORN_INFO(count << " parameters.");
  for (uint32_t i = 0; i < count; ++i) DescribeParameter(instance, i);
}

}  // namespace kavrin
