// GLSL of the tool shaders and the programs that pair them.
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"

#include "engine/shaders/ShaderStage.h"

namespace vorn {

namespace {

// Points vertex shader: each position is shifted by halfTexelSize before the transform, and the
// point size comes from the same push constants. The block begins with transform and color, as the
// solid-colour fragment's does, so both stages read color at offset 64 under std430.
constexpr const char* kFillPointsVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 transform;
  vec4 color;
  vec2 halfTexelSize;
  float pointSize;
} constants;

layout(location = 0) in vec2 aPosition;

void main() {
  gl_Position = constants.transform * vec4(aPosition + constants.halfTexelSize, 0.0, 1.0);
  gl_PointSize = constants.pointSize;
}
)";

// Lines vertex shader: it is the points shader without gl_PointSize, and its block ends before
// pointSize. It keeps transform and color first, so it can pair with the shared solid-colour
// fragment.
constexpr const char* kFillLinesVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 transform;
  vec4 color;
  vec2 halfTexelSize;
} constants;

layout(location = 0) in vec2 aPosition;

void main() {
  gl_Position = constants.transform * vec4(aPosition + constants.halfTexelSize, 0.0, 1.0);
}
)";

// Triangles vertex shader: it has no half-texel shift, and its block is exactly transform plus
// color, the same block the solid-colour fragment declares.
constexpr const char* kFillTrianglesVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 transform;
  vec4 color;
} constants;

layout(location = 0) in vec2 aPosition;

void main() {
  gl_Position = constants.transform * vec4(aPosition, 0.0, 1.0);
}
)";

// Text vertex shader: it takes integer positions at location 0, converted to float by vec4(), and
// UVs at location 2. Location 1 is not read. The wvp and color block matches the text fragment's
// at the same offsets.
constexpr const char* kTextVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 wvp;
  vec4 color;
} constants;

layout(location = 0) in ivec4 aPosition;
layout(location = 2) in vec2 aUV1;

layout(location = 0) out vec2 vUV1;

void main() {
  gl_Position = constants.wvp * vec4(aPosition);
  vUV1 = aUV1;
}
)";

// Draw-image vertex shader: it uses no vertex buffer, so draw exactly six vertices. gl_VertexIndex
// picks a corner of two triangles covering the unit square. With scale_position (100, 50, 10, 20),
// corner (1, 1) becomes (110, 70) before the transform, and the UV is the corner itself, so the
// whole image spans the quad.
constexpr const char* kDrawImageVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 transform;
  vec4 scale_position;
} constants;

layout(location = 0) out vec2 vUV1;

const vec2 corners[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                               vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  vec2 corner = corners[gl_VertexIndex];
  gl_Position = constants.transform * vec4(corner * constants.scale_position.xy + constants.scale_position.zw, 0.0, 1.0);
  vUV1 = corner;
}
)";

// Full-screen vertex shader: six vertices with no buffer and no transform, with corners already in
// clip space. Corner (-1, -1) gets UV (0, 0) and corner (1, 1) gets UV (1, 1).
constexpr const char* kFullScreenQuadVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(location = 0) out vec2 vUV1;

const vec2 corners[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                               vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
const vec2 uvs[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                           vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

void main() {
  gl_Position = vec4(corners[gl_VertexIndex], 0.0, 1.0);
  vUV1 = uvs[gl_VertexIndex];
}
)";

// Solid-colour fragment shader: it writes the push-constant color. The transform member is
// declared only so that color sits at offset 64, where every fill vertex shader puts it.
constexpr const char* kSolidColorFragment = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 transform;
  vec4 color;
} constants;

layout(location = 0) out vec4 outColor;

void main() {
  outColor = constants.color;
}
)";

// The atlas holds linear coverage; the power applies the gamma correction.
constexpr const char* kTextFragment = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(push_constant, std430) uniform PushConstants {
  mat4 wvp;
  vec4 color;
} constants;

layout(set = 0, binding = 0) uniform sampler2D textAtlas;

layout(location = 0) in vec2 vUV1;
layout(location = 0) out vec4 outColor;

void main() {
  outColor = pow(texture(textAtlas, vUV1).r, 1.0 / 2.2) * constants.color;
}
)";

// Draw-image fragment shader: it samples the set 0, binding 0 texture at the unit-square UV from
// the draw-image vertex shader.
constexpr const char* kDrawImageFragment = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(set = 0, binding = 0) uniform sampler2D Texture1;

layout(location = 0) in vec2 vUV1;
layout(location = 0) out vec4 outColor;

void main() {
  outColor = texture(Texture1, vUV1);
}
)";

// Passthrough fragment shader: it copies the sampled input texel unchanged, and is paired with the
// full-screen quad.
constexpr const char* kPassthroughTexturedFragment = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable

layout(set = 0, binding = 0) uniform sampler2D inputSampler;

layout(location = 0) in vec2 vUV1;
layout(location = 0) out vec4 outColor;

void main() {
  outColor = texture(inputSampler, vUV1);
}
)";

}  // namespace

// Modules are registered under names first. Each program then names one vertex module and one
// fragment module by those strings, so a program name and its module names must match exactly.
ShaderBinEmbeddedVkTools::ShaderBinEmbeddedVkTools() {
  AddModule("VORN_VS_FILL_POINTS", ShaderStage::kVertex, kFillPointsVertex);
  AddModule("VORN_VS_FILL_LINES", ShaderStage::kVertex, kFillLinesVertex);
  AddModule("VORN_VS_FILL_TRIANGLES", ShaderStage::kVertex, kFillTrianglesVertex);
  AddModule("VORN_VS_TEXT", ShaderStage::kVertex, kTextVertex);
  AddModule("VORN_VS_DRAW_IMAGE", ShaderStage::kVertex, kDrawImageVertex);
  AddModule("VORN_VS_FULL_SCREEN_QUAD", ShaderStage::kVertex, kFullScreenQuadVertex);
  AddModule("VORN_FS_SOLID_COLOR", ShaderStage::kFragment, kSolidColorFragment);
  AddModule("VORN_FS_TEXT", ShaderStage::kFragment, kTextFragment);
  AddModule("VORN_FS_DRAW_IMAGE", ShaderStage::kFragment, kDrawImageFragment);
  AddModule("VORN_FS_PASSTHROUGH_TEXTURED", ShaderStage::kFragment, kPassthroughTexturedFragment);

  // The three fill programs share one fragment module. This works because each fill vertex block
  // starts with transform, then color.
  AddProgram("VORN_FILL_POINTS", "VORN_VS_FILL_POINTS", "VORN_FS_SOLID_COLOR");
  AddProgram("VORN_FILL_LINES", "VORN_VS_FILL_LINES", "VORN_FS_SOLID_COLOR");
  AddProgram("VORN_FILL_TRIANGLES", "VORN_VS_FILL_TRIANGLES", "VORN_FS_SOLID_COLOR");
  // Text pairs its own vertex and fragment shaders because both declare the wvp/color block and
  // the UV at location 0.
  AddProgram("VORN_DRAW_TEXT", "VORN_VS_TEXT", "VORN_FS_TEXT");
  AddProgram("VORN_DRAW_IMAGE", "VORN_VS_DRAW_IMAGE", "VORN_FS_DRAW_IMAGE");
  AddProgram("VORN_FULL_SCREEN_TEXTURED", "VORN_VS_FULL_SCREEN_QUAD", "VORN_FS_PASSTHROUGH_TEXTURED");
}

}  // namespace vorn
