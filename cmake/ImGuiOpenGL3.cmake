# Dear ImGui's OpenGL 3 renderer back end as a small static library, compiled from libimgui-dev's own copy
# of the source (the package ships it only among its examples). Its built-in GL loader is left out: GLEW
# declares the GL calls and our OpenGL context code has loaded their entry points before any is made.
set(KAVRIN_IMGUI_OPENGL3_SOURCE /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_opengl3.cpp)
if(NOT EXISTS ${KAVRIN_IMGUI_OPENGL3_SOURCE})
  message(FATAL_ERROR "imgui_impl_opengl3.cpp not found in ${KAVRIN_IMGUI_OPENGL3_SOURCE}: install libimgui-dev")
endif()
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(GLEW REQUIRED)
find_path(KAVRIN_IMGUI_OPENGL3_INCLUDE imgui_impl_opengl3.h
          PATHS /usr/include/imgui/backends /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)

add_library(imgui_opengl3 STATIC ${KAVRIN_IMGUI_OPENGL3_SOURCE})
target_compile_definitions(imgui_opengl3 PRIVATE IMGUI_IMPL_OPENGL_LOADER_CUSTOM)
# Foreign code: its declarations from GLEW, and no warnings of ours.
target_compile_options(imgui_opengl3 PRIVATE -include GL/glew.h -w)
target_include_directories(imgui_opengl3 PUBLIC ${KAVRIN_IMGUI_OPENGL3_INCLUDE})
target_link_libraries(imgui_opengl3 PUBLIC PkgConfig::IMGUI GLEW::GLEW)
