// One running instance of an FFGL plugin on the program's OpenGL context, and its per-instance calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/FFGLRecords.h"
#include "app/PluginLibrary.h"
#include "vkgl/OpenGLContext.h"

namespace kavrin {

class PluginInstance {
 public:
  // Use CreatePluginInstance.
  PluginInstance(PluginLibrary& library, vorn::OpenGLContext& context, uint64_t instanceId);
  // Withdraws and destroys the instance (codes 22, 19). The context must be current. Must go before
  // its library.
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  PluginLibrary& Library() const { return *library_; }
  uint64_t InstanceId() const { return instanceId_; }
  // The library's file, as the loader mapped it; named by crash reports.
  const std::string& FilePath() const { return filePath_; }

  // Code 23 with the viewport (0, 0, width, height); called before every Process.
  void Resize(uint32_t width, uint32_t height);
  // Code 20 with the time in the unit the plugin expects. Only for a library that TakesTime().
  void SetTime(double time);
  // Code 38: tempo and bar phase; the result carries no meaning.
  void SetBeatInfo(float beatsPerMinute, float barPhase);
  // Code 17: the plugin draws into hostFramebuffer from the inputs, in order. Context must be current.
  void Process(uint32_t hostFramebuffer, std::span<const FFGLTexture> inputs);

  // Code 9 read as a float or as text (text and file parameters); a failure gives 0 or "". Texts are read to
  // at most kMaxPluginTextBytes, names to kMaxPluginNameBytes, element counts to kMaxOptionElements.
  float GetNumberValue(uint32_t index) const;
  std::string GetTextValue(uint32_t index) const;
  // Code 6 read the same ways.
  float GetDefaultNumber(uint32_t index) const;
  std::string GetDefaultText(uint32_t index) const;
  // Code 8.
  void SetNumberValue(uint32_t index, float value);
  void SetTextValue(uint32_t index, const std::string& text);

  // Codes 31, 35 and 36: the elements of an option parameter.
  uint32_t GetElementCount(uint32_t index) const;
  std::string GetElementName(uint32_t index, uint32_t element) const;
  float GetElementValue(uint32_t index, uint32_t element) const;

  // Code 45: shown only when the plugin answers neither 0 nor failure.
  bool IsParameterVisible(uint32_t index) const;
  // Code 51, or the parameter's name (code 5) when the plugin gives no display name.
  std::string GetDisplayName(uint32_t index) const;
  // The same into a string whose storage the caller keeps (the panel asks every frame).
  void GetDisplayName(uint32_t index, std::string& name) const;

  // Whether a call since the last take (instantiation included) left the host's context no longer current
  // on its thread; the host's was made current again after that call. Clears the flag.
  bool TakeContextChanged() { return contextChanged_.exchange(false); }

 private:
  friend std::unique_ptr<PluginInstance> CreatePluginInstance(PluginLibrary& library, vorn::OpenGLContext& context,
                                                              uint32_t width, uint32_t height);

  uint64_t Call(uint32_t code, uint64_t input) const;
  void RequireCurrent(const char* what) const;

  PluginLibrary* library_;
  vorn::OpenGLContext* context_;
  uint64_t instanceId_;
  std::string filePath_;
  mutable std::atomic<bool> contextChanged_{false};
  // Process's copies of the input records, kept from frame to frame.
  std::vector<FFGLTexture> processTextures_;
  std::vector<FFGLTexture*> processPointers_;
};

// Creates an instance with a viewport of width x height (codes 18, 21); hosts pass the size the instance will
// first render at, and a plugin may size its resources by it. Every call of the instance, these included,
// runs inside a PluginCallMarker (CurrentPluginCall.h) with the X error handler in place (PluginXErrors.h),
// and is followed by the context check above (a context the host cannot take back ends the process with
// kExitPluginCrashed). The context must be current on the
// calling thread. Null when the plugin gives no instance; nothing is logged then.
std::unique_ptr<PluginInstance> CreatePluginInstance(PluginLibrary& library, vorn::OpenGLContext& context,
                                                     uint32_t width, uint32_t height);
// The window's size is not known before its first frame: 512 x 512 then.
inline std::unique_ptr<PluginInstance> CreatePluginInstance(PluginLibrary& library, vorn::OpenGLContext& context) {
  return CreatePluginInstance(library, context, 512, 512);
}

}  // namespace kavrin
