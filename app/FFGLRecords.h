// The records the host hands to an FFGL plugin through plugMain, laid out as a 64-bit build sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrin {

// Returned by code 0. The name is NUL-padded and not necessarily terminated.
struct FFGLInfo {
  uint32_t apiMajorVersion;
  uint32_t apiMinorVersion;
  char uniqueId[4];
  char name[16];
  uint32_t pluginType;  // FFGLPluginType
};

struct FFGLViewport {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

struct FFGLTexture {
  uint32_t width;
  uint32_t height;
  uint32_t hardwareWidth;
  uint32_t hardwareHeight;
  uint32_t handle;  // OpenGL texture name
};

struct FFGLProcess {
  uint32_t inputTextureCount;
  FFGLTexture** inputTextures;
  uint32_t hostFramebuffer;  // the framebuffer the plugin must draw into
};

// Numeric parameters carry the float's bits in the low half of value; text and file parameters a
// pointer to a NUL-terminated string.
struct FFGLParameterValue {
  uint32_t parameterIndex;
  uint64_t value;
};

// Code 38's input: the tempo and where in the bar (four beats) the frame falls, from 0 to 1.
struct FFGLBeatInfo {
  float beatsPerMinute;
  float barPhase;
};

struct FFGLStringRequest {
  uint32_t parameterIndex;
  char* buffer;
  uint32_t capacity;
};

struct FFGLRange {
  uint32_t parameterIndex;
  float minimum;
  float maximum;
};

struct FFGLElement {
  uint32_t parameterIndex;
  uint32_t elementIndex;
};

static_assert(sizeof(void*) == 8, "the FFGL records are laid out for a 64-bit build");
static_assert(sizeof(FFGLInfo) == 32 && offsetof(FFGLInfo, uniqueId) == 8 && offsetof(FFGLInfo, name) == 12 &&
              offsetof(FFGLInfo, pluginType) == 28);
static_assert(sizeof(FFGLViewport) == 16 && offsetof(FFGLViewport, height) == 12);
static_assert(sizeof(FFGLTexture) == 20 && offsetof(FFGLTexture, handle) == 16);
static_assert(sizeof(FFGLProcess) == 24 && offsetof(FFGLProcess, inputTextures) == 8 &&
              offsetof(FFGLProcess, hostFramebuffer) == 16);
static_assert(sizeof(FFGLParameterValue) == 16 && offsetof(FFGLParameterValue, value) == 8);
static_assert(sizeof(FFGLStringRequest) == 24 && offsetof(FFGLStringRequest, buffer) == 8 &&
              offsetof(FFGLStringRequest, capacity) == 16);
static_assert(sizeof(FFGLBeatInfo) == 8 && offsetof(FFGLBeatInfo, barPhase) == 4);
static_assert(sizeof(FFGLRange) == 12 && offsetof(FFGLRange, minimum) == 4 && offsetof(FFGLRange, maximum) == 8);
static_assert(sizeof(FFGLElement) == 8 && offsetof(FFGLElement, elementIndex) == 4);

// The plugin's name up to its first NUL, never more than the 16 bytes of the record.
inline std::string FFGLInfoName(const FFGLInfo& info) {
  size_t length = 0;
  while (length < sizeof(info.name) && info.name[length] != '\0') ++length;
  return std::string(info.name, length);
}

// The unique ID as exactly 4 bytes: NUL bytes after a shorter ID stay (settings keys rely on it).
inline std::string FFGLInfoUniqueId(const FFGLInfo& info) { return std::string(info.uniqueId, sizeof(info.uniqueId)); }

}  // namespace kavrin
