// XDG user folders, mount points and the X bell for the file browser dialog.
#include "dialog/native/linux/LinuxDialogPlatform.h"

#include <X11/Xlib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vorn {

namespace {

// Appends "/" only when it is missing, so "/home/a" and "/home/a/" both give "/home/a/". An empty
// path becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

// Gives false when stat fails (a missing or unreadable path) and when the path is something other
// than a directory. stat follows symbolic links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A relative or empty HOME is passed over in favour of the password entry. When neither gives an
// absolute path the result is empty, and UserFolders then returns no folders at all.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithSlash(home);
  // Services started without a login shell may have no HOME; the password database still knows it.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    return WithSlash(entry->pw_dir);
  }
  return {};
}

// A file that cannot be opened gives empty text, which both parsers treat like a file with no
// entries.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// /proc/mounts writes blanks, tabs, newlines and backslashes in paths as three octal digits after "\".
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  // Only a backslash followed by three octal digits is decoded; any other backslash is copied as
  // it stands. For example "/media/my\040disk" becomes "/media/my disk", since 0*64 + 4*8 + 0 = 32
  // is the blank.
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// True for the root itself, or for a path that continues with "/" right after the root. So "/mnt"
// and "/mnt/usb" match, and "/mntx" does not.
bool IsUnder(std::string_view path, std::string_view root) {
  return path == root || (path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/');
}

}  // namespace

std::vector<std::string> UserFolderCandidates(std::string_view home, std::string_view userDirsText) {
  struct Folder {
    const char* key;
    const char* usualName;
    std::string path;
  };
  Folder folders[] = {{"XDG_DESKTOP_DIR", "Desktop", {}},    {"XDG_DOCUMENTS_DIR", "Documents", {}},
                      {"XDG_DOWNLOAD_DIR", "Downloads", {}}, {"XDG_PICTURES_DIR", "Pictures", {}},
                      {"XDG_MUSIC_DIR", "Music", {}},        {"XDG_VIDEOS_DIR", "Videos", {}}};
  const std::string homeSlash = WithSlash(std::string(home));
  std::istringstream lines{std::string(userDirsText)};
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Skips blank lines, "#" comments and lines without "=". The key is taken exactly as written,
    // so a line with leading blanks names no folder.
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    // The quotes are stripped only after trailing carriage returns and blanks are trimmed, so a
    // file with CRLF line ends still parses.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With home "/home/a/", "$HOME/Tunes" becomes "/home/a/Tunes", and a bare "$HOME" (substr(5)
    // gives "") becomes "/home/a/". The later check against homeSlash then drops that one.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      value = homeSlash + value.substr(std::min<size_t>(6, value.size()));
    } else if (value.empty() || value.front() != '/') {
      continue;  // only "$HOME/..." and absolute paths are valid there
    }
    // If a key is repeated, the last value wins. Keys that match no folder are ignored.
    for (Folder& folder : folders) {
      if (key == folder.key) folder.path = WithSlash(value);
    }
  }
  std::vector<std::string> out;
  for (Folder& folder : folders) {
    // A folder the text did not name falls back to its usual name, for example
    // "/home/a/Downloads/". The order of `folders` fixes the order of the result.
    std::string path = folder.path.empty() ? homeSlash + folder.usualName + "/" : folder.path;
    if (path != homeSlash) out.push_back(path);
  }
  return out;
}

std::vector<std::string> MountPointsUnderMediaAndMnt(std::string_view mountsText) {
  std::vector<std::string> out;
  std::istringstream lines{std::string(mountsText)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, mountPoint;
    // Only the first two whitespace-separated fields are read. Blanks inside a path arrive
    // escaped, so the mount point is still one field.
    if (!(fields >> device >> mountPoint)) continue;
    std::string path = UnescapeMountField(mountPoint);
    if (!IsUnder(path, "/media") && !IsUnder(path, "/mnt")) continue;
    path = WithSlash(path);
    bool seen = false;
    // The check is linear, so it costs quadratic time in the number of matching mounts. A path
    // mounted twice is listed once, at its first position.
    for (const std::string& known : out) seen = seen || known == path;
    if (!seen) out.push_back(path);
  }
  return out;
}

bool RingXBell() {
  // Gives false with no attempt to connect when DISPLAY is unset or empty, and also when the
  // display cannot be opened.
  const char* name = std::getenv("DISPLAY");
  if (!name || !name[0]) return false;
  // A connection per beep: beeps are rare, and nothing stays open between them or across threads.
  Display* display = XOpenDisplay(name);
  if (!display) return false;
  // Percent 0 rings the bell at the display's base volume.
  XBell(display, 0);
  XCloseDisplay(display);  // flushes the request
  return true;
}

// The home folder always comes first, followed by only those candidates that exist as directories.
// XDG_CONFIG_HOME is used only when it is absolute; otherwise the folder is home + ".config/".
std::vector<std::string> LinuxDialogPlatform::UserFolders() {
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string configFolder = (config && config[0] == '/') ? WithSlash(config) : home + ".config/";
  std::vector<std::string> out{home};
  for (std::string& path : UserFolderCandidates(home, ReadText(configFolder + "user-dirs.dirs"))) {
    if (IsDirectory(path)) out.push_back(std::move(path));
  }
  return out;
}

// "/" always comes first, followed by the mount points that exist as directories, in mount-table
// order.
std::vector<std::string> LinuxDialogPlatform::Volumes() {
  std::vector<std::string> out{"/"};
  for (std::string& path : MountPointsUnderMediaAndMnt(ReadText("/proc/self/mounts"))) {
    if (IsDirectory(path)) out.push_back(std::move(path));
  }
  return out;
}

std::unique_ptr<DialogPlatform> CreateDialogPlatform() { return std::make_unique<LinuxDialogPlatform>(); }

}  // namespace vorn
