// What a shader bin returns for a program: its name and the modules it links, in order.
#pragma once

#include <string>
#include <vector>

namespace vorn {

struct ShaderProgramInfo {
  std::string name;
  std::vector<std::string> modules;
};

}  // namespace vorn
