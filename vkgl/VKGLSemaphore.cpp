// Shared semaphore creation: an exportable Vulkan semaphore, exported and imported into OpenGL.
#include "vkgl/VKGLSemaphore.h"

#include <GL/glew.h>

#include <string>

#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/SyncManager.h"
#include "platform/Log.h"
#include "vkgl/GLErrors.h"
#include "vkgl/SharedHandle.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanExportable.h"

namespace vorn {

// Each step's failure logs one error line and returns null. Once `result` exists, returning null
// destroys it, and its destructor deletes any OpenGL name already generated. Order matters: the
// Vulkan semaphore is registered first, so that the raw handle exported below is looked up through
// the sync manager. The OpenGL name is generated next, so there is a target to import that handle
// into.
std::unique_ptr<VKGLSemaphore> VKGLSemaphore::Create(GraphicsEngine& engine) {
  VulkanDevice* device = engine.Device();
  // A missing device takes the same error path as a failed export-capable creation.
  std::unique_ptr<VulkanSemaphore> exportable = device ? VulkanExportable::CreateSemaphore(*device) : nullptr;
  if (!exportable) {
    VORN_ERROR("VKGLSemaphore creation failed, export semaphore creation failed.");
    return nullptr;
  }
  SemaphoreHandle handle = engine.Sync().RegisterSemaphore(std::move(exportable));
  if (!handle.IsValid()) {
    VORN_ERROR("VKGLSemaphore creation failed, wrapper registration failed.");
    return nullptr;
  }
  auto result = std::make_unique<VKGLSemaphore>(std::move(handle), 0);
  // Pending OpenGL errors are cleared first, so the check below reflects only the generate call.
  GLErrors::Drain();
  // When the extension's entry point is not loaded, the name stays 0 and the check below fails.
  if (glGenSemaphoresEXT != nullptr) glGenSemaphoresEXT(1, &result->openGLSemaphore_);
  if (GLErrors::Failed() || result->openGLSemaphore_ == 0) {
    VORN_ERROR("VKGLSemaphore creation failed, generic opengl error while generating semahore id.");
    return nullptr;
  }
  // A handle registered a few lines earlier that no longer resolves is treated as fatal, not as an
  // ordinary creation failure.
  const VulkanSemaphore* semaphore = engine.Sync().GetSemaphore(result->semaphore_);
  if (semaphore == nullptr) VORN_FATAL("VKGLSemaphore: a semaphore registered a moment ago does not resolve.");
  SharedHandle shared;
  std::string error;
  if (!SharedHandles::ExportSemaphore(*device, semaphore->Handle(), shared, error)) {
    VORN_ERROR("VKGLSemaphore creation failed, error retreiving external semaphore handle: " << error);
    return nullptr;
  }
  if (!SharedHandles::ImportSemaphore(result->openGLSemaphore_, shared)) {
    VORN_ERROR("VKGLSemaphore creation failed, opengl error occured while importing semaphore handle.");
    return nullptr;
  }
  return result;
}

VKGLSemaphore::~VKGLSemaphore() {
  if (openGLSemaphore_ != 0 && glDeleteSemaphoresEXT != nullptr) glDeleteSemaphoresEXT(1, &openGLSemaphore_);
}

}  // namespace vorn
