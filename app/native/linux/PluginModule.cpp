// Plugin modules on dlopen: loaded local and immediately bound, never closed.
#include "app/PluginModule.h"

#include <dlfcn.h>

namespace kavrin {

std::unique_ptr<PluginModule> OpenPluginModule(const std::string& path, std::string& error) {
  // Without a "/" dlopen would search the system folders instead of the current one.
  std::string target = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    error = text ? text : "unknown error";
    std::erase_if(error, [](char c) { return c == '\n' || c == '\r'; });
    return nullptr;
  }
  auto module = std::make_unique<PluginModule>();
  module->handle = handle;
  return module;
}

void* FindPluginExport(const PluginModule& module, const char* name) { return dlsym(module.handle, name); }

}  // namespace kavrin
