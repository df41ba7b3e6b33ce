// Plugin modules on dlopen: loaded local and immediately bound, never closed.
#include "app/PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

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

std::optional<std::string> NotRegularFileReason(const std::string& path) {
  struct stat info {};
  // stat only looks the file up: it never waits for a FIFO's writer.
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  const char* kind = S_ISFIFO(info.st_mode)  ? "a FIFO"
                     : S_ISDIR(info.st_mode) ? "a directory"
                     : S_ISCHR(info.st_mode) ? "a character device"
                     : S_ISBLK(info.st_mode) ? "a block device"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                                              : "of an unknown kind";
  return std::string("it is not a regular file (") + kind + ")";
}

void* FindPluginExport(const PluginModule& module, const char* name) { return dlsym(module.handle, name); }

}  // namespace kavrin
