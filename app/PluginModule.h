// The operating system's handle of a loaded plugin library; the calls that open it live in native/.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kavrin {

// Once opened a module stays mapped for the rest of the process: plugins keep threads and callbacks.
struct PluginModule {
  void* handle = nullptr;
};

// Opens the library at path (UTF-8, forward slashes), or returns null with the system's reason in error,
// line breaks removed. Opening an already mapped file yields the same handle.
std::unique_ptr<PluginModule> OpenPluginModule(const std::string& path, std::string& error);

// Why the file at path cannot be a plugin library, found without opening it (opening a FIFO blocks, a device may
// never end): "it is not a regular file (a FIFO)" for a FIFO, a device, a socket or a directory; a symbolic link
// counts as what it points at. Nullopt for a regular file and for a path that cannot be looked up (the loader then
// says why in its own words).
std::optional<std::string> NotRegularFileReason(const std::string& path);

// The exported symbol, or null.
void* FindPluginExport(const PluginModule& module, const char* name);

}  // namespace kavrin
