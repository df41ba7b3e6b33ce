// Stage of a module file from its extension.
#include "engine/shaders/ShaderStage.h"

#include <cctype>
#include <string>

namespace vorn::ShaderStage {

// Only '/' separates directories and the last dot starts the extension. With "shaders/sky.Frag"
// the file is "sky.Frag", the extension lower-cases to "frag" and the result is kFragment. A file
// such as "noext" gives 0.
uint32_t FromFileName(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot == std::string_view::npos) return 0;
  std::string extension(file.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "vert") return kVertex;
  if (extension == "tesc") return kTessellationControl;
  if (extension == "tese") return kTessellationEvaluation;
  if (extension == "frag") return kFragment;
  if (extension == "comp") return kCompute;
  return 0;
}

}  // namespace vorn::ShaderStage
