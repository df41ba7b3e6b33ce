// FFGL instance calls: creation and destruction order, frames and parameter access.
#include "app/PluginInstance.h"

#include <cstring>
#include <vector>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"
#include "app/FFGLCodes.h"
#include "app/PluginXErrors.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

// Turns the address of a host-side record into the 64-bit input plugMain takes. Every caller
// passes a local that lives until Call returns, so the plugin may read it only during the call.
uint64_t Address(const void* record) { return reinterpret_cast<uintptr_t>(record); }

// Copied when the instance is made, so a source path set on the library later does not change what
// this instance's crash reports name.
std::string FileOf(const PluginLibrary& library) { return library.ReportPath(); }

// One plugMain call, marked for crash reports. A plugin may release the host's context or make its own
// current (one that keeps a context of its own does): where the host's was current before the call it is
// made current again and `contextChanged` set. A context the plugin made current on another thread cannot be
// taken back: that ends the run as the plugin's fault, naming this call.
uint64_t MarkedCall(const PluginLibrary& library, const std::string& path, uint32_t code, uint64_t input,
                    uint64_t instance, vorn::OpenGLContext& context, std::atomic<bool>& contextChanged) {
  // A window library may have put Xlib's fatal default back since the last call.
  EnsureXErrorHandler();
  // The marker lasts until the function returns, so it covers the context check below as well as
  // the plugMain call, and a fault ended there names this call.
  PluginCallMarker scope(path.c_str(), code, instance);
  // Read before the call: when the host's context was not current beforehand, nothing is restored
  // afterwards.
  const bool wasCurrent = context.IsCurrent();
  const uint64_t result = library.Call(code, input, instance);
  if (wasCurrent && !context.IsCurrent()) {
    if (!context.MakeCurrent()) EndWithPluginFault("left the host's OpenGL context current on another thread");
    // exchange returns the old value, so only the first change since the last TakeContextChanged
    // logs a warning; later ones only keep the flag set.
    if (!contextChanged.exchange(true))
      VORN_WARN("The plugin changed the current OpenGL context in FFGL call code "
                << code << " (" << FFGLCallName(code) << "); the host's context is current again.");
  }
  return result;
}

}  // namespace

PluginInstance::PluginInstance(PluginLibrary& library, vorn::OpenGLContext& context, uint64_t instanceId)
    : library_(&library), context_(&context), instanceId_(instanceId), filePath_(FileOf(library)) {}

PluginInstance::~PluginInstance() {
  // An id of 0 names no plugin instance, so nothing is sent to the plugin for it.
  if (instanceId_ == 0) return;
  // Checked before either call: both codes reach the plugin with the host's context expected
  // current.
  RequireCurrent("PluginInstance destroyed without its OpenGL context current on this thread");
  // Withdrawal runs in the reverse order of CreatePluginInstance, which instantiates and then
  // connects. Disconnect passes the id as input with instance 0; deinstantiate passes it as the
  // instance.
  MarkedCall(*library_, filePath_, FFGLDisconnect, instanceId_, 0, *context_, contextChanged_);
  MarkedCall(*library_, filePath_, FFGLDeinstantiate, 0, instanceId_, *context_, contextChanged_);
}

void PluginInstance::RequireCurrent(const char* what) const { VORN_EXPECTS(context_->IsCurrent(), what); }

uint64_t PluginInstance::Call(uint32_t code, uint64_t input) const {
  return MarkedCall(*library_, filePath_, code, input, instanceId_, *context_, contextChanged_);
}

void PluginInstance::Resize(uint32_t width, uint32_t height) {
  FFGLViewport viewport{0, 0, width, height};
  Call(FFGLResize, Address(&viewport));
}

void PluginInstance::SetTime(double time) {
  // takesTime_ is set once at load from the answer to code 10.
  VORN_EXPECTS(library_->TakesTime(), "PluginInstance::SetTime: the plugin does not take the time (code 10)");
  Call(FFGLSetTime, Address(&time));
}

void PluginInstance::SetBeatInfo(float beatsPerMinute, float barPhase) {
  FFGLBeatInfo record{beatsPerMinute, barPhase};
  Call(FFGLSetBeatInfo, Address(&record));
}

void PluginInstance::Process(uint32_t hostFramebuffer, std::span<const FFGLTexture> inputs) {
  RequireCurrent("PluginInstance::Process called without its OpenGL context current on this thread");
  // The plugin gets copies it may not change ours through; the lists keep their storage between frames.
  std::vector<FFGLTexture>& textures = processTextures_;
  std::vector<FFGLTexture*>& pointers = processPointers_;
  textures.assign(inputs.begin(), inputs.end());
  // The pointer list is rebuilt every frame because assign may reallocate the copies, which would
  // leave last frame's pointers pointing at freed storage.
  pointers.resize(textures.size());
  for (size_t i = 0; i < textures.size(); ++i) pointers[i] = &textures[i];
  // With no inputs the plugin gets a count of 0 and a null list rather than whatever data() gives
  // for an empty vector.
  FFGLProcess process{static_cast<uint32_t>(textures.size()), pointers.empty() ? nullptr : pointers.data(),
                      hostFramebuffer};
  Call(FFGLProcessOpenGL, Address(&process));
}

float PluginInstance::GetNumberValue(uint32_t index) const { return FFGLFloat(Call(FFGLGetParameter, index)); }

std::string PluginInstance::GetTextValue(uint32_t index) const {
  // A failure or null gives an empty string. A text that does not end within kMaxPluginTextBytes
  // is cut there and reported once per library and code.
  return library_->ResultText(Call(FFGLGetParameter, index), FFGLGetParameter, index, kMaxPluginTextBytes);
}

float PluginInstance::GetDefaultNumber(uint32_t index) const { return FFGLFloat(Call(FFGLGetParameterDefault, index)); }

std::string PluginInstance::GetDefaultText(uint32_t index) const {
  return library_->ResultText(Call(FFGLGetParameterDefault, index), FFGLGetParameterDefault, index,
                              kMaxPluginTextBytes);
}

void PluginInstance::SetNumberValue(uint32_t index, float value) {
  // The float's bits travel unchanged in the 32-bit value field; SetTextValue sends a string's
  // address in the same field instead.
  FFGLParameterValue record{index, std::bit_cast<uint32_t>(value)};
  Call(FFGLSetParameter, Address(&record));
}

void PluginInstance::SetTextValue(uint32_t index, const std::string& text) {
  // The pointer stays valid only while the caller's string lives unchanged, which covers this
  // call.
  FFGLParameterValue record{index, Address(text.c_str())};
  Call(FFGLSetParameter, Address(&record));
}

uint32_t PluginInstance::GetElementCount(uint32_t index) const {
  uint64_t result = Call(FFGLGetElementCount, index);
  // A failure reads as no elements; a count above kMaxOptionElements becomes that bound, e.g. a
  // claim of 5000 gives 1024.
  if (FFGLFailed(result)) return 0;
  return library_->BoundedCount(FFGLLow(result), FFGLGetElementCount, index, kMaxOptionElements);
}

std::string PluginInstance::GetElementName(uint32_t index, uint32_t element) const {
  FFGLElement record{index, element};
  return library_->ResultText(Call(FFGLGetElementName, Address(&record)), FFGLGetElementName, index,
                              kMaxPluginNameBytes);
}

float PluginInstance::GetElementValue(uint32_t index, uint32_t element) const {
  FFGLElement record{index, element};
  return FFGLFloat(Call(FFGLGetElementValue, Address(&record)));
}

bool PluginInstance::IsParameterVisible(uint32_t index) const {
  uint64_t result = Call(FFGLGetVisibility, index);
  // A low word of 0 hides the parameter; a failure hides it too, whatever its low bits hold.
  return !FFGLFailed(result) && FFGLLow(result) != 0;
}

std::string PluginInstance::GetDisplayName(uint32_t index) const {
  std::string name;
  GetDisplayName(index, name);
  return name;
}

void PluginInstance::GetDisplayName(uint32_t index, std::string& name) const {
  char buffer[256] = {};
  // The plugin is offered 255 of the 256 zeroed bytes, so a name written within that limit still
  // ends in the zeroed last byte.
  FFGLStringRequest request{index, buffer, 255};
  // A low word of 0 counts as success. Any other answer, or an empty name, falls back to the
  // parameter's name, which is itself empty when code 5 fails.
  if (FFGLLow(Call(FFGLGetDisplayName, Address(&request))) == 0) {
    name.assign(buffer, strnlen(buffer, sizeof(buffer)));
    if (!name.empty()) return;
  }
  name = library_->GetParameterName(index);
}

std::unique_ptr<PluginInstance> CreatePluginInstance(PluginLibrary& library, vorn::OpenGLContext& context,
                                                     uint32_t width, uint32_t height) {
  // Checked here because instantiate and connect run before any PluginInstance exists to check it.
  VORN_EXPECTS(context.IsCurrent(), "CreatePluginInstance called without the OpenGL context current on this thread");
  const std::string path = FileOf(library);
  FFGLViewport viewport{0, 0, width, height};
  // A local flag, since no instance exists yet to hold it during these two calls.
  std::atomic<bool> contextChanged{false};
  uint64_t id = MarkedCall(library, path, FFGLInstantiate, Address(&viewport), 0, context, contextChanged);
  // Both 0 and a failure answer mean the plugin gave no instance, so no record is made and no
  // withdrawal is ever sent for it.
  if (id == 0 || FFGLFailed(id)) return nullptr;
  MarkedCall(library, path, FFGLConnect, id, 0, context, contextChanged);
  auto instance = std::make_unique<PluginInstance>(library, context, id);
  // Reported with the first frame, like a change in any later call.
  instance->contextChanged_.store(contextChanged.load());
  return instance;
}

}  // namespace kavrin
