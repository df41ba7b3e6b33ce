// Whether the extension entry points the interop calls were loaded: a missing one is a failure to
// report, never a call through null. Valid once CreateOpenGLContext has succeeded.
#pragma once

namespace vorn {

// glGetUnsignedBytevEXT and glGetUnsignedBytei_vEXT (GL_EXT_memory_object), which read the driver
// and device UUIDs.
bool HasDeviceIdentifierQueries();

// Creating, importing (opaque fd) and deleting memory objects and placing 2D texture storage in
// them (GL_EXT_memory_object with GL_EXT_memory_object_fd).
bool HasMemoryObjectFdEntryPoints();

// Generating, importing (opaque fd), waiting on, signalling and deleting semaphores
// (GL_EXT_semaphore with GL_EXT_semaphore_fd).
bool HasSemaphoreFdEntryPoints();

}  // namespace vorn
