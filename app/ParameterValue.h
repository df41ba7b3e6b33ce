// A stored plugin parameter value: a text or a number. A new entry is an empty text.
#pragma once

#include <string>
#include <variant>

namespace kavrin {

using ParameterValue = std::variant<std::string, float>;

}  // namespace kavrin
