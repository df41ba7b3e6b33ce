// The POSIX side of hot reload: file stamps from stat, and the process's private folder for plugin copies.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/HotReload.h"

namespace kavrin {

std::optional<PluginFileStamp> ReadPluginFileStamp(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  PluginFileStamp stamp;
  stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  return stamp;
}

std::string PrivatePluginCopies::Folder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  return (base / ("kavrin-" + std::to_string(getpid()))).string() + "/";
}

// Creates the folder, or accepts it when it is already ours: a real directory of this user that nobody else
// may write (the name is predictable, so another user could have made it first).
bool PrivatePluginCopies::MakeFolder(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 0077) != 0) {
    error = folder + " is not a private folder of this user";
    return false;
  }
  return true;
}

void PrivatePluginCopies::RemoveAbandonedFolders() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("kavrin-", 0) != 0 || name.size() == 7 ||
        name.find_first_not_of("0123456789", 7) != std::string::npos || name.size() > 7 + 9)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(7)));
    struct stat info {};
    // Only this user's own folders, and only when no process has that number any more.
    if (pid == getpid() || lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid() || kill(pid, 0) == 0 || errno != ESRCH)
      continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}

}  // namespace kavrin
