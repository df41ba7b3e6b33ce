// Shared image creation: export the Vulkan memory, import it into OpenGL, place a texture on it.
#include "vkgl/VKGLImage.h"

#include <GL/glew.h>

#include <string>
#include <vector>

#include "framework/engine/GraphicsEngine.h"
#include "engine/managers/ImageManager.h"
#include "platform/Log.h"
#include "vkgl/GLErrors.h"
#include "vkgl/SharedHandle.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanExportable.h"
#include "vulkan/VulkanImage.h"

namespace vorn {

namespace {

// Asks which tilings the driver offers for a 2D RGBA8 texture: first the count, then the list. A
// failed query or a count of 0 counts as unsupported.
bool SupportsOptimalTiling() {
  GLint count = 0;
  GLErrors::Drain();
  glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA8, GL_NUM_TILING_TYPES_EXT, 1, &count);
  if (GLErrors::Failed() || count <= 0) return false;
  // Sized to the reported count, so the second query writes exactly `count` values.
  std::vector<GLint> tilings(static_cast<size_t>(count), 0);
  glGetInternalformativ(GL_TEXTURE_2D, GL_RGBA8, GL_TILING_TYPES_EXT, count, tilings.data());
  if (GLErrors::Failed()) return false;
  for (GLint tiling : tilings)
    if (tiling == GL_OPTIMAL_TILING_EXT) return true;
  return false;
}

}  // namespace

// Creation runs in a fixed order: the Vulkan image, its registration, the memory export, the
// OpenGL memory object, the import, then the texture. Any failure returns null, and `result`'s
// destructor deletes whatever OpenGL names exist by then.
std::unique_ptr<VKGLImage> VKGLImage::Create(GraphicsEngine& engine, uint32_t width, uint32_t height) {
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = width;
  description.height = height;
  // Must agree with the GL_RGBA8 used for the OpenGL texture storage below.
  description.format = VK_FORMAT_R8G8B8A8_UNORM;

  VulkanDevice* device = engine.Device();
  std::unique_ptr<VulkanImage> exportable = device ? VulkanExportable::CreateImage(*device, description) : nullptr;
  if (!exportable) {
    VORN_ERROR("VKGLImage creation failed, could not create export image.");
    return nullptr;
  }
  // Memory, size and the dedicated flag are read now, because `exportable` is moved into the image
  // manager below and is empty afterwards.
  const vk::DeviceMemory memory = exportable->Memory();
  const uint64_t size = exportable->MemoryOffsetOrSize();
  const bool dedicated = exportable->DedicatedMemory();

  // Made before registering, so a later failure still frees the registered handle through
  // `result`.
  std::unique_ptr<VKGLImage> result(new VKGLImage(description));
  result->image_ = engine.Images().RegisterWrapper(std::move(exportable));
  if (!result->image_.IsValid()) {
    VORN_ERROR("VKGLImage creation failed, could not register export image.");
    return nullptr;
  }

  // Closed by its destructor on every path that does not hand it to OpenGL.
  SharedHandle handle;
  std::string error;
  if (!SharedHandles::ExportMemory(*device, memory, handle, error)) {
    VORN_ERROR("VKGLImage creation failed, getting export memory handle error: " << error);
    return nullptr;
  }

  GLErrors::Drain();
  glCreateMemoryObjectsEXT(1, &result->memoryObject_);
  if (GLErrors::Failed() || result->memoryObject_ == 0) {
    VORN_ERROR("VKGLImage creation failed, could not create OpenGL memory object.");
    return nullptr;
  }
  // The dedicated flag is set before the import, since a memory object's parameters cannot change
  // once memory is imported into it.
  if (dedicated) {
    const GLint enable = GL_TRUE;
    GLErrors::Drain();
    glMemoryObjectParameterivEXT(result->memoryObject_, GL_DEDICATED_MEMORY_OBJECT_EXT, &enable);
    if (GLErrors::Failed()) {
      VORN_ERROR("VKGLImage creation failed, error enabling dedicated allocation support.");
      return nullptr;
    }
  }
  // From here on OpenGL owns the handle; a later failure deletes the memory object in the
  // destructor, which releases the imported memory with it.
  if (!SharedHandles::ImportMemory(result->memoryObject_, size, handle)) {
    VORN_ERROR("VKGLImage creation failed, failed importing external memory handle into opengl.");
    return nullptr;
  }
  if (!SupportsOptimalTiling()) {
    VORN_ERROR("VKGLImage creation failed, cannot create opengl texture because optimal tiling is not supported.");
    return nullptr;
  }

  GLErrors::Drain();
  glGenTextures(1, &result->texture_);
  if (GLErrors::Failed()) {
    VORN_ERROR("VKGLImage creation failed, generic opengl error occured.");
    return nullptr;
  }
  // Saves the caller's binding so the texture can be bound and set up here.
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, result->texture_);
  // The tiling must be chosen before glTexStorageMem2DEXT gives the texture its immutable storage
  // at offset 0 of the memory object.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_TILING_EXT, GL_OPTIMAL_TILING_EXT);
  glTexStorageMem2DEXT(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                       result->memoryObject_, 0);
  // A linear minification filter samples level 0 only, the single level created.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Whatever the caller had bound stays bound: creation may happen in the middle of a plugin's frame.
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // One check covers the binding, the tiling, the storage and the filter calls.
  if (GLErrors::Failed()) {
    VORN_ERROR("VKGLImage creation failed, could not create opengl import texture.");
    return nullptr;
  }
  return result;
}

// A texture disowned through DisownTexture is 0 here and is skipped by glDeleteTextures; the
// function pointer is checked because GLEW leaves it null when the extension is not loaded.
VKGLImage::~VKGLImage() {
  glDeleteTextures(1, &texture_);
  if (glDeleteMemoryObjectsEXT != nullptr) glDeleteMemoryObjectsEXT(1, &memoryObject_);
}

}  // namespace vorn
