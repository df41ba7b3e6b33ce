// The settings key of a plugin parameter: the plugin's 4-byte unique ID, "::" and the parameter's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/FFGLRecords.h"

namespace kavrin {

class PluginLibrary;

// Keyed by the plugin's identity, not its path, so two builds of one plugin share their values. Without
// an information record the ID part is empty.
std::string ParameterKey(const std::optional<FFGLInfo>& info, const std::string& parameterName);
std::string ParameterKey(const PluginLibrary& library, uint32_t index);

}  // namespace kavrin
