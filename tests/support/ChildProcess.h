// A program under test as a child process: its arguments, an environment changed from the test's own, its
// standard output and error in files, and its exit within a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// Variables to set (a value) or to remove (nullopt) in the child's copy of the test's environment.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

class ChildProcess {
 public:
  // Starts the binary with the arguments in workingDirectory (empty: the test's own).
  ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
               const EnvironmentChanges& environment = {}, const std::string& workingDirectory = {});
  // Kills the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit code once the program has ended within the time; nothing if it still runs. A program ended by a
  // signal reads as 128 + the signal's number, as a shell shows it.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit);
  // The signal that ended the program, once it has ended by one.
  std::optional<int> TerminatingSignal() const { return signal_; }
  // SIGKILL and reap; for a program that did not end when asked.
  void Kill();
  // User plus system CPU time so far, in clock ticks (/proc/<pid>/stat).
  std::optional<uint64_t> CpuTicks() const;
  std::string Output() const;
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  std::string outputPath_;
  std::string errorPath_;
  std::optional<int> exitCode_;
  std::optional<int> signal_;
};

// Polls the condition until it holds or the limit passes; true when it held.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    struct timespec pause {
      0, 20'000'000
    };
    nanosleep(&pause, nullptr);
  }
}

}  // namespace vorn
