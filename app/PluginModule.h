// The operating system's handle of a loaded plugin library; the calls that open it live in native/.
#pragma once

#include <memory>
#include <string>

namespace kavrin {

// Once opened a module stays mapped for the rest of the process: plugins keep threads and callbacks.
struct PluginModule {
  void* handle = nullptr;
};

// Opens the library at path (UTF-8, forward slashes), or returns null with the system's reason in error,
// line breaks removed. Opening an already mapped file yields the same handle.
std::unique_ptr<PluginModule> OpenPluginModule(const std::string& path, std::string& error);

// The exported symbol, or null.
void* FindPluginExport(const PluginModule& module, const char* name);

}  // namespace kavrin
