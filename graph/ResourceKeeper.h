// Holds the handle of everything a pass bound while recording, so deferred destruction cannot free it
// before the frame graph is reset, which happens only after the frame's fence signalled.
#pragma once

#include <vector>

#include "engine/managers/EngineHandles.h"
#include "engine/shaders/ShaderHandles.h"

namespace vorn {

struct ResourceKeeper {
  std::vector<ProgramHandle> programs;
  std::vector<ImageHandle> images;
  std::vector<UniformHandle> uniforms;
  std::vector<StorageHandle> storages;
  std::vector<VertexHandle> vertices;
  std::vector<SoftHandle> streams;

  // Lets every handle go and keeps the lists' storage: passes record every frame.
  void Clear() {
    programs.clear();
    images.clear();
    uniforms.clear();
    storages.clear();
    vertices.clear();
    streams.clear();
  }
};

}  // namespace vorn
