// The FFGL function codes the host calls, the plugin and parameter types, and result decoding.
#pragma once

#include <bit>
#include <cstdint>

namespace kavrin {

enum FFGLFunctionCode : uint32_t {
  FFGLGetInfo = 0,
  FFGLDeinitialise = 2,
  FFGLGetParameterCount = 4,
  FFGLGetParameterName = 5,
  FFGLGetParameterDefault = 6,
  FFGLSetParameter = 8,
  FFGLGetParameter = 9,
  FFGLGetPluginCaps = 10,
  FFGLGetParameterType = 15,
  FFGLProcessOpenGL = 17,
  FFGLInstantiate = 18,
  FFGLDeinstantiate = 19,
  FFGLSetTime = 20,
  FFGLConnect = 21,
  FFGLDisconnect = 22,
  FFGLResize = 23,
  FFGLGetElementCount = 31,
  FFGLInitialise = 34,
  FFGLGetElementName = 35,
  FFGLGetElementValue = 36,
  FFGLSetBeatInfo = 38,
  FFGLGetRange = 41,
  FFGLGetFileExtensionCount = 43,
  FFGLGetFileExtension = 44,
  FFGLGetVisibility = 45,
  FFGLGetGroup = 50,
  FFGLGetDisplayName = 51,
};

// Code 10's input: the capability asked about. A plugin answering 1 takes code 20.
constexpr uint32_t FFGLCapabilitySetTime = 5;

enum FFGLPluginType : uint32_t {
  FFGLEffect = 0,
  FFGLSource = 1,
  FFGLMixer = 2,
};

// "Effect", "Source", "Mixer"; "Unknown" for any other value.
inline const char* FFGLPluginTypeName(uint32_t type) {
  switch (type) {
    case FFGLEffect: return "Effect";
    case FFGLSource: return "Source";
    case FFGLMixer: return "Mixer";
    default: return "Unknown";
  }
}

enum FFGLParameterType : uint32_t {
  FFGLBoolean = 0,
  FFGLEvent = 1,
  FFGLRed = 2,
  FFGLGreen = 3,
  FFGLBlue = 4,
  FFGLStandard = 10,
  FFGLOption = 11,
  FFGLFile = 14,
  FFGLText = 100,
  FFGLHue = 200,
  FFGLSaturation = 201,
  FFGLBrightness = 202,
  FFGLAlpha = 203,
};

// Text and file parameters take a string; every other type a number.
inline bool FFGLIsTextParameter(uint32_t type) { return type == FFGLText || type == FFGLFile; }

// Value results live in the low 32 bits; the high half carries no meaning.
inline uint32_t FFGLLow(uint64_t result) { return static_cast<uint32_t>(result); }
inline bool FFGLFailed(uint64_t result) { return FFGLLow(result) == 0xFFFFFFFFu; }
inline float FFGLFloat(uint64_t result) { return FFGLFailed(result) ? 0.0f : std::bit_cast<float>(FFGLLow(result)); }

}  // namespace kavrin
