// Entry point presence checks over GLEW's function pointers.
#include "vkgl/GLEntryPoints.h"

#include <GL/glew.h>

namespace vorn {

// True only when both pointers are non-null; the && stops reading at the first one GLEW left
// unloaded.
bool HasDeviceIdentifierQueries() {
  return glGetUnsignedBytevEXT != nullptr && glGetUnsignedBytei_vEXT != nullptr;
}

// All five must be present: one missing pointer makes the whole memory-object group unavailable.
bool HasMemoryObjectFdEntryPoints() {
  return glCreateMemoryObjectsEXT != nullptr && glDeleteMemoryObjectsEXT != nullptr &&
         glIsMemoryObjectEXT != nullptr && glTexStorageMem2DEXT != nullptr && glImportMemoryFdEXT != nullptr;
}

// The same all-or-nothing check, over the five semaphore pointers.
bool HasSemaphoreFdEntryPoints() {
  return glGenSemaphoresEXT != nullptr && glDeleteSemaphoresEXT != nullptr && glImportSemaphoreFdEXT != nullptr &&
         glWaitSemaphoreEXT != nullptr && glSignalSemaphoreEXT != nullptr;
}

}  // namespace vorn
