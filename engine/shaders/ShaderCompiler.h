// GLSL to SPIR-V with glslang, and shader modules made from the result. Any thread may compile.
#pragma once

#include <cstdint>
#include <string>

#include "engine/shaders/ShaderCompileResult.h"
#include "engine/shaders/ShaderHandles.h"

namespace vorn {

class ShaderCache;
class ShaderLibrary;
class ShaderModuleTable;
class VulkanDevice;

class ShaderCompiler {
 public:
  // Stage is one Vulkan stage bit (vertex, tessellation, geometry, fragment or compute); any other
  // value stops the program. Imports are expanded first; a failure there gives an empty result. With a
  // cache, the expanded text is looked up there first and what compiles is stored in it.
  static ShaderCompileResult Compile(uint32_t stage, const std::string& source, const ShaderLibrary& library,
                                     ShaderCache* cache = nullptr);
  // Compiles and inserts the module; invalid after the compiler's logs (at error level) on failure.
  static ModuleHandle CreateModule(const VulkanDevice& device, uint32_t stage, const std::string& source,
                                   const ShaderLibrary& library, ShaderModuleTable& modules,
                                   ShaderCache* cache = nullptr);
};

}  // namespace vorn
