// The engine's fixed-function state for one pipeline, in small engine-defined codes.
#pragma once

#include <cstdint>

namespace vorn {

struct RenderState {
  uint8_t topology = 3;     // 0 point list, 1 line list, 2 line strip, 3 triangle list, 4 strip, 5 fan
  uint8_t polygonMode = 0;  // 0 fill, 1 line, 2 point
  uint8_t cullMode = 0;     // 0 none, 1 front, 2 back
  float lineWidth = 1.0f;   // only with the wide-lines feature
  uint8_t depthBiasEnable = 0;
  float depthBiasConstantFactor = 0.0f;
  float depthBiasSlopeFactor = 0.0f;
  uint8_t blendEnable = 0;
  uint8_t colourBlendOp = 0;  // 0 add, 1 subtract, 2 reverse subtract, 3 min, 4 max
  uint8_t alphaBlendOp = 0;
  // Blend factors are relative to their side, see VulkanPipelineBuilder::BlendFactor.
  uint8_t srcColourFactor = 1;
  uint8_t srcAlphaFactor = 1;
  uint8_t dstColourFactor = 0;
  uint8_t dstAlphaFactor = 0;
  uint8_t writeRed = 1;
  uint8_t writeGreen = 1;
  uint8_t writeBlue = 1;
  uint8_t writeAlpha = 1;
  uint8_t depthTestEnable = 0;
  uint8_t depthWriteEnable = 0;
  uint8_t depthCompare = 0;  // 0 always, 1 less, 2 less or equal, 3 equal, 4 not equal, 5 >=, 6 >, 7 never
  uint8_t stencilTestEnable = 0;
  uint32_t stencilCompare = 7;  // Vulkan compare op values (0 never ... 7 always)
  uint32_t stencilFailOp = 0;   // Vulkan stencil op values
  uint32_t stencilPassOp = 0;
  uint32_t stencilDepthFailOp = 0;
  uint32_t stencilCompareMask = 0xFF;
  uint32_t stencilReference = 0;
  uint32_t stencilWriteMask = 0xFF;

  bool operator==(const RenderState&) const = default;
};

}  // namespace vorn
