// The file system half of File and the file streams, on POSIX calls.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <new>

#include "platform/File.h"
#include "platform/Log.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace vorn {

namespace {

// An empty path stays empty rather than becoming "/".
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// Only an absolute value of the variable is used; an unset, empty or relative one falls back to
// HOME: with HOME=/home/u and XDG_DATA_HOME unset, ".local/share" gives "/home/u/.local/share/".
// The result is empty when HOME is unset or empty.
std::string EnvFolder(const char* variable, const char* homeRelative) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return WithSlash(value);
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) return {};
  return WithSlash(std::string(home) + "/" + homeRelative);
}

// The XDG documents folder from user-dirs.dirs, else ~/Documents.
std::string DocumentsFolder() {
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) return {};
  // HOME is known to be set here, so this folder is never empty; a missing or unreadable file only
  // makes the loop below read nothing.
  std::string config = EnvFolder("XDG_CONFIG_HOME", ".config");
  std::ifstream dirs(config + "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // Only lines starting with the key count; surrounding quotes are stripped and $HOME is
    // expanded, so a quoted "$HOME/Docs" gives "/home/u/Docs/".
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    value = Text::ReplaceAll(value, "$HOME", home);
    // A value that is still relative after expansion is skipped, and the search goes on with later
    // lines.
    if (!value.empty() && value.front() == '/') return WithSlash(value);
  }
  return WithSlash(std::string(home) + "/Documents");
}

std::string ReadLink(const char* link) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(link, buffer, sizeof(buffer));
  // readlink does not terminate the text, and a result that fills the whole buffer may be cut off,
  // so that case and a failure both give an empty string.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof(buffer))) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string ModulePath() {
  Dl_info info{};
  // dladdr on this function's own address names the object that holds this code: a shared library
  // when the code is built into one, otherwise the executable.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path.empty() || path.front() != '/') {
    char resolved[PATH_MAX];
    // A relative name is resolved against the current directory; if that fails, the running
    // executable's path is used instead.
    if (!realpath(path.c_str(), resolved)) return ReadLink("/proc/self/exe");
    path = resolved;
  }
  return path;
}

void WarnLocation(const char* what) { VORN_WARN("vorn::File::GetSpecialLocation" << what); }

// Input stream over a descriptor it owns and closes in its destructor; the size is taken once,
// when the file is opened.
class InputStreamFile : public InputStream {
 public:
  InputStreamFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~InputStreamFile() override { close(fd_); }
  size_t Read(void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      // Short reads go on until count bytes, end of file or an error; an interrupted call is
      // retried, and the result is the number of bytes actually read.
      ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  bool Seek(uint64_t position) override { return lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0; }
  // A failing lseek reports 0, the same value as the start of the file.
  uint64_t Tell() override {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
  }
  uint64_t GetSize() override { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

class OutputStreamFile : public OutputStream {
 public:
  explicit OutputStreamFile(int fd) : fd_(fd) {}
  ~OutputStreamFile() override { close(fd_); }
  size_t Write(const void* data, size_t count) override {
    size_t done = 0;
    while (done < count) {
      // Same loop as Read: partial writes continue, EINTR is retried, and any other error or a
      // zero result stops with the bytes written so far.
      ssize_t n = ::write(fd_, static_cast<const char*>(data) + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }
  // Writes go straight to the kernel, so a crash keeps everything written so far.
  bool Flush() override { return true; }
  bool Seek(uint64_t position) override { return lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0; }
  uint64_t Tell() override {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
  }
  // WriteAll calls this so the temporary file's content is on disk before the file is renamed over
  // its target.
  bool Sync() { return fsync(fd_) == 0; }

 private:
  int fd_;
};

bool MakeDirectory(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing slashes are stripped above, except for a lone "/"; a new directory gets mode 0755
  // before the umask applies.
  if (mkdir(p.c_str(), 0755) == 0) return true;
  // errno is saved before stat can overwrite it, so the warning shows the mkdir error.
  int error = errno;
  struct stat st{};
  // An existing directory counts as success, but an existing non-directory of that name is a
  // failure.
  if (error == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  VORN_WARN("vorn::File::Create" << ": Failed creating '" << path << "' (error: '" << Text::SystemErrorText(error)
                                 << "').");
  return false;
}

}  // namespace

bool OutputStream::WriteText(const char* text) {
  size_t n = std::char_traits<char>::length(text);
  return Write(text, n) == n;
}

std::unique_ptr<InputStream> OpenInputStreamFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are accepted.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Once the type is checked, blocking mode is restored so later reads wait for data as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<InputStreamFile>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<OutputStream> OpenOutputStreamFile(const std::string& path) {
  std::string directory = File::DirectoryOf(path);
  // The file's directory chain is created first; if that fails, no file is opened.
  if (!directory.empty() && !File::Create(directory)) return nullptr;
  // O_NONBLOCK keeps a FIFO from blocking the open; a device or FIFO is no file to write a stream into.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<OutputStreamFile>(fd);
}

namespace File {

std::string GetSpecialLocation(SpecialLocation location) {
  switch (location) {
    case SpecialLocation::CurrentDirectory: {
      char buffer[PATH_MAX];
      if (!getcwd(buffer, sizeof(buffer))) return {};
      // getcwd fails when the path does not fit PATH_MAX, and the result is then empty.
      return WithSlash(buffer);
    }
    case SpecialLocation::CurrentModuleFile:
    case SpecialLocation::CurrentModuleDirectory: {
      std::string path = ModulePath();
      if (path.empty()) {
        WarnLocation(": Failed resolving current module path.");
        return {};
      }
      // The module and executable paths differ only when this code lives in a shared library.
      return location == SpecialLocation::CurrentModuleFile ? path : DirectoryOf(path);
    }
    case SpecialLocation::ExecutableFile:
    case SpecialLocation::ExecutableDirectory: {
      std::string path = ReadLink("/proc/self/exe");
      if (path.empty()) {
        WarnLocation(": Failed resolving current executable path.");
        return {};
      }
      return location == SpecialLocation::ExecutableFile ? path : DirectoryOf(path);
    }
    case SpecialLocation::UserDocuments: {
      std::string path = DocumentsFolder();
      if (path.empty()) WarnLocation(": Failed resolving user documents path.");
      return path;
    }
    case SpecialLocation::UserApplicationData: {
      std::string path = EnvFolder("XDG_CONFIG_HOME", ".config");
      if (path.empty()) WarnLocation(": Failed resolving user application data path.");
      return path;
    }
    case SpecialLocation::LocalUserApplicationData: {
      std::string path = EnvFolder("XDG_DATA_HOME", ".local/share");
      if (path.empty()) WarnLocation(": Failed resolving local user application data path.");
      return path;
    }
    case SpecialLocation::GlobalApplicationData: return "/usr/local/share/";
    case SpecialLocation::TemporaryDirectory: {
      const char* tmp = std::getenv("TMPDIR");
      return WithSlash(tmp && tmp[0] == '/' ? tmp : "/tmp");
    }
    case SpecialLocation::SystemDirectory: return "/usr/lib/";
    case SpecialLocation::ResourcesDirectory: {
      // Built on the module's directory, so resources are looked up in "Resources/" beside the
      // library or executable that holds this code.
      std::string module = GetSpecialLocation(SpecialLocation::CurrentModuleDirectory);
      return module.empty() ? std::string() : Join(module, "Resources/");
    }
  }
  // Reached only for a value outside the enumeration.
  return {};
}

bool Exists(std::string_view path) {
  if (path.empty()) return false;
  struct stat st{};
  // stat follows links, so a link that leads nowhere counts as missing.
  return stat(AbsolutePath(path).c_str(), &st) == 0;
}

bool Create(std::string_view path) {
  if (path.empty()) return false;
  std::string p = Normalise(path);
  // An existing path of either kind is success, and an existing file is left untouched.
  if (Exists(p)) return true;
  // Directory paths are made parent first by recursion that stops at an empty parent or "/", so
  // each missing ancestor exists before its child is made.
  if (IsDirectoryPath(p)) {
    std::string parent = Parent(p);
    if (!parent.empty() && parent != "/" && !Create(parent)) return false;
    return MakeDirectory(p);
  }
  std::string directory = DirectoryOf(p);
  if (!directory.empty() && !Create(directory)) return false;
  // The new file is empty, with mode 0644 before the umask, and is closed at once.
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    VORN_WARN("vorn::File::Create" << ": Failed creating '" << p << "' (error: '" << Text::SystemErrorText(error)
                                   << "').");
    return false;
  }
  close(fd);
  return true;
}

bool DeleteFile(std::string_view path) {
  std::string p = Normalise(path);
  if (unlink(p.c_str()) == 0) return true;
  const int error = errno;
  VORN_WARN("vorn::File::DeleteFile" << ": Could not delete file '" << p << "'. Error "
                                     << Text::SystemErrorText(error));
  return false;
}

std::optional<int64_t> GetModificationTimeNs(std::string_view path) {
  struct stat st{};
  if (stat(Normalise(path).c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds combine into one count: 1 s and 5 ns give 1000000005. Unlike
  // GetModificationTime, a failure here is not logged.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<DateTime> GetModificationTime(std::string_view path) {
  std::string p = Normalise(path);
  struct stat st{};
  if (stat(p.c_str(), &st) != 0) {
    const int error = errno;
    VORN_ERROR("vorn::File::GetModificationTime" << ": Failed retreiving attributes for file '" << p
                                                 << "'. Error: " << Text::SystemErrorText(error));
    return std::nullopt;
  }
  DateTime time = DateTime::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // A year of 0 is taken as a failed conversion and reported with the message for EOVERFLOW.
  if (time.year == 0) {
    VORN_ERROR("vorn::File::GetModificationTime" << ": Failed converting file time to system time for file '" << p
                                                 << "'. Error: " << Text::SystemErrorText(EOVERFLOW));
    return std::nullopt;
  }
  return time;
}

namespace {

// Extensions are given with or without their dot ("ttf" or ".ttf"); either way the name must end in
// the dot and the extension, so "attf" is not a font.
bool PassesFilter(const std::string& name, const std::vector<std::string>& extensions) {
  // An entry of "*" matches any name; the entries are tried in order and the first match decides.
  for (const std::string& ext : extensions) {
    if (ext == "*") return true;
    std::string_view bare = ext;
    if (!bare.empty() && bare.front() == '.') bare.remove_prefix(1);
    // Empty entries, such as the one a trailing ';' leaves, match nothing, and the name must be
    // longer than the dot plus the extension, so a file named ".ttf" does not pass "ttf".
    if (bare.empty() || name.size() <= bare.size() + 1) continue;
    // "font.ttf" passes "ttf": it ends in "ttf" and the character before that is a dot.
    if (Text::EndsWith(name, bare) && name[name.size() - bare.size() - 1] == '.') return true;
  }
  return false;
}

bool ScanInto(const std::string& directory, const std::vector<std::string>& extensions,
              std::vector<std::string>& out) {
  DIR* dir = opendir(directory.c_str());
  // A subdirectory that cannot be opened is logged and skipped; the scan of its parent goes on
  // with the next entry.
  if (!dir) {
    VORN_ERROR("vorn::File::ScanForChildren" << ": Cannot find first child file in directory '" << directory
                                             << "'.");
    return false;
  }
  // Entries come in readdir order, unsorted, and each subdirectory is scanned in full as soon as
  // it is met.
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = directory + name;
    // lstat: a symlinked directory is not followed, so a link loop cannot make the scan endless.
    struct stat st{};
    if (lstat(full.c_str(), &st) != 0) continue;
    // A link counts as what it leads to; a link to a directory (or to nothing) is neither scanned nor listed.
    struct stat target{};
    if (S_ISLNK(st.st_mode) && (stat(full.c_str(), &target) != 0 || S_ISDIR(target.st_mode))) continue;
    if (S_ISDIR(st.st_mode)) {
      ScanInto(full + "/", extensions, out);
    } else if (PassesFilter(name, extensions)) {
      // Matches are listed by full path, and a link to a file is listed under the link's own path.
      out.push_back(full);
    }
  }
  closedir(dir);
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> ScanForChildren(std::string_view directory, std::string_view filter) {
  std::string d = Normalise(directory);
  // The path must be a directory path and name an existing directory; the second check below fails
  // without a log.
  if (d.empty() || !IsDirectoryPath(d)) {
    VORN_ERROR("vorn::File::ScanForChildren" << ": '" << d << "' is not a directory, cannot scan for child files");
    return std::nullopt;
  }
  struct stat st{};
  if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // An empty filter splits into one empty entry, which matches nothing, so the result is then an
  // empty list.
  std::vector<std::string> extensions = Text::Split(filter, ';');
  std::vector<std::string> result;
  if (!ScanInto(d, extensions, result)) return std::nullopt;
  return result;
}

std::optional<std::vector<uint8_t>> ReadAll(std::string_view path) {
  std::string p = Normalise(path);
  auto stream = OpenInputStreamFile(p);
  if (!stream) {
    VORN_ERROR("Reading all contents of file '" << p << "' failed, it's either unavailable or too large.");
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  uint64_t size = stream->GetSize();
  // Where size_t is narrower than 64 bits, a larger size cannot be held, and the read fails
  // without trying to allocate.
  bool allocated = size <= bytes.max_size();
  if (allocated) {
    // A file larger than the memory the system will give must fail here, not throw through the caller.
    try {
      bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) {
    VORN_ERROR("Reading all contents of file '" << p << "' failed, it's either unavailable or too large.");
    return std::nullopt;
  }
  // The size was taken at open, so a file that shrank since then makes the read come up short and
  // fail; an empty file gives an empty vector.
  if (stream->Read(bytes.data(), bytes.size()) != bytes.size()) {
    VORN_ERROR("Reading all contents of file '" << p << "' failed.");
    return std::nullopt;
  }
  return bytes;
}

namespace {

// The path a write through `path` lands in: every symbolic link followed to its final target, which need not
// exist yet. Empty when the links loop or go too deep.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  // At most 40 links are followed; a path that is still a link after that is treated as a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    // A path that does not exist or is no link ends the walk, so a link to a missing file yields
    // that missing file's path.
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    const std::string target = ReadLink(current.c_str());
    if (target.empty()) return {};
    // A relative target is appended to the directory of the link that names it.
    current = target.front() == '/' ? target : DirectoryOf(current) + target;
  }
  return {};
}

}  // namespace

bool IsReplaceableFile(std::string_view path) {
  const std::string target = FollowLinks(Normalise(path));
  if (target.empty()) return false;
  struct stat st{};
  // A target that does not exist yet is replaceable, as is a regular file; any other kind of file
  // is not.
  return stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

bool WriteAll(std::string_view path, const void* bytes, size_t count) {
  const std::string p = Normalise(path);
  // A link stays a link: its final target gets the content, and the temporary file sits beside that target.
  const std::string target = FollowLinks(p);
  struct stat existing{};
  const bool exists = !target.empty() && stat(target.c_str(), &existing) == 0;
  if (target.empty() || (exists && !S_ISREG(existing.st_mode))) {
    // A device, FIFO, directory or socket is never replaced by a file.
    VORN_WARN("Writing contents to file '" << p << "' failed, it is not a regular file.");
    return false;
  }
  std::string directory = DirectoryOf(target);
  if (!directory.empty() && !Create(directory)) {
    VORN_WARN("Writing contents to file '" << p << "' failed, no output stream could be created.");
    return false;
  }
  // Written beside the target and renamed over it, so a crash leaves either the old or the new file.
  std::string temporary = target + ".XXXXXX";
  // mkstemp replaces the six X's with a unique suffix inside temporary and creates that file
  // exclusively, with mode 0600.
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    VORN_WARN("Writing contents to file '" << p << "' failed, no output stream could be created.");
    return false;
  }
  // The replaced file's permission bits carry over, and a new file gets 0644; otherwise mkstemp's
  // 0600 would become the file's mode after the rename.
  fchmod(fd, exists ? existing.st_mode & 07777 : 0644);
  OutputStreamFile stream(fd);
  // fsync runs only after every byte is written, so the rename below never puts a short or
  // unsynced file in place.
  bool ok = stream.Write(bytes, count) == count && stream.Sync();
  if (!ok) {
    unlink(temporary.c_str());
    VORN_WARN("Writing contents to file '" << p << "' failed, error writing contents.");
    return false;
  }
  // rename swaps the target in one step within the same directory; on failure the temporary file
  // is removed and the old target stays as it was.
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    VORN_WARN("Writing contents to file '" << p << "' failed, no output stream could be created.");
    return false;
  }
  // The stream closes the descriptor when it goes out of scope, on every return path after it is
  // made.
  return true;
}

}  // namespace File

}  // namespace vorn
