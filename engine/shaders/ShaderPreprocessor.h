// Expands "#import name" lines of GLSL with texts of the shader library.
#pragma once

#include <string>

namespace vorn {

class ShaderLibrary;

class ShaderPreprocessor {
 public:
  // Replaces each directive, from "#import" to the end of its line, with the named library text,
  // whose own imports are expanded too. On failure logs one error line and leaves `source` as it was.
  static bool Preprocess(std::string& source, const ShaderLibrary& library);
};

}  // namespace vorn
