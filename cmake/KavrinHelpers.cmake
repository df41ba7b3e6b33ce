# Build helpers. Libraries name their folder: the engine's vorn_<folder>, the application's kavrin_<folder>;
# test programs <folder>_tests; benchmark programs bench_<folder> from the folder's *Bench.cpp files.

# kavrin_library(name [DIR subdir] [EXCLUDE file...] [DEPS lib...] [VULKAN_HPP] [OBJECT]): a static library
# (an object library with OBJECT, whose every object reaches each linker) from every
# .cpp in the folder (this CMakeLists.txt's, or DIR below it) and its native/linux/. DEPS are the libraries
# of ours it may include (scripts/check-layers.sh reads them from here); anything else links separately.
# VULKAN_HPP reuses the Vulkan layer's precompiled header.
function(kavrin_library name)
  cmake_parse_arguments(ARG "VULKAN_HPP;OBJECT" "DIR" "DEPS;EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(dir ${dir}/${ARG_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/native/linux/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${dir}/${excluded})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no sources in ${dir}")
  endif()
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE kavrin_warnings)
  if(ARG_VULKAN_HPP)
    target_precompile_headers(${name} REUSE_FROM vorn_vulkan)
  endif()
endfunction()

# kavrin_test(name [DIR subdir] [SOURCES file...] DEPS lib... [GPU] [VULKAN_HPP]): one GoogleTest program
# from every .cpp in the folder (or DIR below it) plus SOURCES, registered with CTest. GPU labels its tests
# "gpu" (they need OpenGL or Vulkan; `ctest -LE gpu` runs the rest). VULKAN_HPP compiles the precompiled
# header of vulkan.hpp for the program: executables are position-independent executables, so they cannot
# reuse the libraries' one.
function(kavrin_test name)
  cmake_parse_arguments(ARG "GPU;VULKAN_HPP" "DIR" "DEPS;SOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(dir ${dir}/${ARG_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads
                                        kavrin_warnings)
  if(ARG_VULKAN_HPP)
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/vulkan/VulkanHpp.h)
  endif()
  if(ARG_GPU)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS gpu)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# kavrin_bench(name DEPS lib... [VULKAN_HPP] [SOURCES file...]): one Google Benchmark program from every
# *Bench.cpp in the folder plus SOURCES.
function(kavrin_bench name)
  cmake_parse_arguments(ARG "VULKAN_HPP" "" "SOURCES;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Bench.cpp)
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main kavrin_warnings)
  if(ARG_VULKAN_HPP)
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/vulkan/VulkanHpp.h)
  endif()
endfunction()
