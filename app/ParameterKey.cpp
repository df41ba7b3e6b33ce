// Settings keys of plugin parameters.
#include "app/ParameterKey.h"

#include "app/PluginLibrary.h"

namespace kavrin {

// With an information record the key is the plugin's unique ID, "::" and the name. Without one it
// is "::" and the name alone, e.g. "::Gain".
std::string ParameterKey(const std::optional<FFGLInfo>& info, const std::string& parameterName) {
  std::string key = info ? FFGLInfoUniqueId(*info) : std::string();
  key += "::";
  key += parameterName;
  return key;
}

// Looks up the info and the parameter's name in the library, so both overloads give the same key
// for one parameter.
std::string ParameterKey(const PluginLibrary& library, uint32_t index) {
  return ParameterKey(library.GetInfo(), library.GetParameterName(index));
}

}  // namespace kavrin
