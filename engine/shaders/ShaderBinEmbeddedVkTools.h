// The engine's own tool shaders (filling, text, images, full-screen quads), registered on construction.
#pragma once

#include "engine/shaders/ShaderBinEmbedded.h"

namespace vorn {

class ShaderBinEmbeddedVkTools : public ShaderBinEmbedded {
 public:
  ShaderBinEmbeddedVkTools();
};

}  // namespace vorn
