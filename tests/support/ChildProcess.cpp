// Child process control with posix_spawn, waitpid and /proc.
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace vorn {

namespace {

// A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string TempPath(const char* kind) {
  char pattern[64];
  std::snprintf(pattern, sizeof(pattern), "/tmp/vorn_child_%s_XXXXXX", kind);
  // The file is created, closed and kept, because the child's open has no O_CREAT and needs it to
  // exist.
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  return pattern;
}

// Keeps each inherited entry whose name is not among the changes, then appends changes that carry
// a value, so nullopt removes a variable. With A=0, B=x, C=y and changes A="1", B=nullopt the
// result is C=y, A=1.
std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::string name = equals ? std::string(*entry, static_cast<size_t>(equals - *entry)) : std::string(*entry);
    if (!changes.count(name)) result.emplace_back(*entry);
  }
  for (const auto& [name, value] : changes)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
                           const EnvironmentChanges& environment, const std::string& workingDirectory)
    : outputPath_(TempPath("out")), errorPath_(TempPath("err")) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errorPath_.c_str(), O_WRONLY | O_TRUNC, 0600);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argumentPointers;
  // The pointers point into argv and env, which outlive the posix_spawn call; argv[0] is the
  // binary path.
  for (std::string& argument : argv) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  std::vector<std::string> env = ChangedEnvironment(environment);
  std::vector<char*> environmentPointers;
  for (std::string& variable : env) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so binary must be a path; on failure pid_ stays -1 and
  // Started is false.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argumentPointers.data(), environmentPointers.data()) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // Output and Errors read these files, so they are gone after destruction.
  Kill();
  std::remove(outputPath_.c_str());
  std::remove(errorPath_.c_str());
}

void ChildProcess::Kill() {
  // Does nothing when no child started or it was already reaped; waitpid reaps it, and the code
  // recorded is 128 + 9 = 137.
  if (pid_ <= 0 || exitCode_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  signal_ = SIGKILL;
  exitCode_ = 128 + SIGKILL;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  // A repeat call returns the stored code without waiting again.
  if (exitCode_ || pid_ <= 0) return exitCode_;
  WaitUntil(
      [&] {
        int status = 0;
        // WaitUntil retries this every 20 ms; a child still running at the limit gives nullopt.
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
        // exit(3) reads as 3; SIGKILL reads as 137 with signal_ 9.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit);
  return exitCode_;
}

std::optional<uint64_t> ChildProcess::CpuTicks() const {
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
  const size_t close = text.rfind(')');
  // The last ')' ends the name even if it holds ')' itself; an unreadable file has none and gives
  // nullopt.
  if (close == std::string::npos) return std::nullopt;
  // Skipping ") " makes the first field the state, field 3, where the index starts.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  return utime + stime;
}

std::string ChildProcess::Output() const { return ReadText(outputPath_); }
std::string ChildProcess::Errors() const { return ReadText(errorPath_); }

}  // namespace vorn
