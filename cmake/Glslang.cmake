# glslang and its SPIR-V generator as one interface target. Debian's glslang package config names
# glslangValidator, which ships in another package, so the static libraries are found one by one.
set(glslang_static_libraries)
foreach(lib glslang-default-resource-limits SPIRV glslang MachineIndependent OSDependent GenericCodeGen OGLCompiler
            SPIRV-Tools-opt SPIRV-Tools)
  find_library(glslang_${lib} NAMES ${lib} REQUIRED)
  list(APPEND glslang_static_libraries ${glslang_${lib}})
endforeach()
add_library(glslang_compiler INTERFACE)
target_link_libraries(glslang_compiler INTERFACE ${glslang_static_libraries} Threads::Threads)
