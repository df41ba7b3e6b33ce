// Linux: the fault handlers on alternate signal stacks, and the crash entry they write with nothing but
// async-signal-safe calls (write, open, lseek, read, ftruncate, backtrace on a preloaded unwinder, _exit).
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "app/CrashReport.h"
#include "app/CurrentPluginCall.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

// SIGABRT is in the list, so a plugin that calls abort is reported like a memory fault.
constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// The handler runs on an alternate stack of this size, so a fault from a stack overflow still has
// room to write its report.
constexpr size_t kAltStackSize = 128 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler touches exists before it can run: no allocation, no lock inside it.
struct CrashState {
  int logFd = -1;
  // backtrace_symbols_fd writes here, so the handler can read the lines back and escape them.
  int scratchFd = -1;
  char reportPath[4096] = {};
  struct sigaction previous[kSignalCount] = {};
  bool installed = false;
  // Two texts in turn: the one published stays whole while the next one is built.
  std::string prefixes[2];
  // This is the index of the prefix the handler may read, or -1 before any publish. publishLock
  // orders publishers only; the handler never takes it.
  std::atomic<int> published{-1};
  std::mutex publishLock;
  // The first fault that reports sets this; any later fault finds it true and waits.
  std::atomic<bool> entered{false};
  // The buffers are sized up front because the handler may not allocate. Text that does not fit is
  // cut off.
  char backtraceText[64 * 1024] = {};
  char out[160 * 1024] = {};
};

CrashState& State() {
  // Never destroyed: a fault may come while static destructors run.
  static CrashState* state = new CrashState;
  return *state;
}

// Appends into a fixed buffer; text past its end is dropped.
class Text {
 public:
  Text(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  Text& Add(const char* text, size_t length) {
    for (size_t i = 0; i < length && size_ < capacity_; ++i) buffer_[size_++] = text[i];
    return *this;
  }
  Text& Add(const char* text) { return text ? Add(text, strlen(text)) : *this; }
  // Digits come out least significant first and are added in reverse: 305 fills '5','0','3' and
  // writes "305". The do-while makes 0 write one digit.
  Text& Number(uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) Add(&digits[--n], 1);
    return *this;
  }
  Text& Json(const char* text, size_t length) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\') {
        const char escaped[2] = {'\\', static_cast<char>(c)};
        Add(escaped, 2);
      } else if (c < 0x20) {
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        Add(escaped, 6);
      } else {
        Add(reinterpret_cast<const char*>(&c), 1);
      }
    }
    return *this;
  }
  Text& Json(const char* text) { return text ? Json(text, strlen(text)) : *this; }
  // Only &, < and > are escaped, which is enough for text between tags. Quotes pass through.
  Text& Html(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      switch (text[i]) {
        case '&': Add("&amp;"); break;
        case '<': Add("&lt;"); break;
        case '>': Add("&gt;"); break;
        default: Add(&text[i], 1);
      }
    }
    return *this;
  }
  // write may take only part of the text, so the loop continues. It gives up on an error or a
  // zero-length write, leaving the rest unwritten.
  void WriteTo(int fd) const {
    size_t done = 0;
    while (done < size_) {
      const ssize_t n = write(fd, buffer_ + done, size_ - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Clear() { size_ = 0; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

// The symbolised backtrace, one frame a line, into the state's buffer; its length.
size_t CaptureBacktrace(CrashState& state) {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  size_t length = 0;
  // The file is emptied and rewound so the lines read back are only this backtrace's, ready for
  // the caller to escape one by one.
  if (state.scratchFd >= 0 && ftruncate(state.scratchFd, 0) == 0 && lseek(state.scratchFd, 0, SEEK_SET) == 0) {
    backtrace_symbols_fd(frames, count, state.scratchFd);
    if (lseek(state.scratchFd, 0, SEEK_SET) == 0) {
      while (length < sizeof(state.backtraceText)) {
        const ssize_t n = read(state.scratchFd, state.backtraceText + length, sizeof(state.backtraceText) - length);
        if (n <= 0) break;
        length += static_cast<size_t>(n);
      }
    }
  }
  if (length > 0) return length;
  // Without the scratch file: bare addresses.
  Text text(state.backtraceText, sizeof(state.backtraceText));
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    char digits[19] = {'0', 'x'};
    auto value = reinterpret_cast<uintptr_t>(frames[i]);
    // The 16 hex digits are filled from the right, lowest nibble first. Each line is "0x" followed
    // by 16 digits.
    for (int d = 17; d >= 2; --d, value >>= 4) digits[d] = kHex[value & 15];
    text.Add(digits, 18).Add("\n");
  }
  return strnlen(state.backtraceText, sizeof(state.backtraceText));
}

template <typename Line>
void ForEachLine(const char* text, size_t length, Line line) {
  size_t start = 0;
  // The loop runs one step past the end so a final line without a newline is still passed on.
  // Empty lines are skipped.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != '\n') continue;
    if (i > start) line(text + start, i - start);
    start = i + 1;
  }
}

// `what` is "crashed with SIGSEGV" and so on; `signal` names the signal in the report, or is null for a
// fault that is no signal (the report then names the fault instead).
void WriteFault(const char* what, const char* signal, bool withFrame, const CurrentPluginCall& call) {
  CrashState& state = State();
  // One backtrace serves all three outputs: plain text on stderr, an HTML entry appended to the
  // log, and the JSON report.
  const size_t backtraceLength = CaptureBacktrace(state);
  const uint64_t frame = PluginFrame();
  Text out(state.out, sizeof(state.out));

  // The plain and HTML outputs share this headline. Only the plugin path is escaped; the other
  // parts are fixed text and numbers.
  auto headline = [&](Text& text, bool html) {
    const char* path = call.pluginPath ? call.pluginPath : "(unknown)";
    text.Add("Plugin '");
    if (html)
      text.Html(path, strlen(path));
    else
      text.Add(path);
    text.Add("' ").Add(what).Add(" in FFGL call code ").Number(call.code);
    text.Add(" (").Add(FFGLCallName(call.code)).Add("), instance ").Number(call.instance);
    if (withFrame && frame > 0) text.Add(", frame ").Number(frame);
    text.Add(". Backtrace:");
  };

  headline(out, false);
  out.Add("\n").Add(state.backtraceText, backtraceLength);
  out.WriteTo(STDERR_FILENO);

  if (state.logFd >= 0) {
    // The one static buffer is cleared before each output.
    out.Clear();
    out.Add("<span  style=\"color:#FF0000;\" >ERROR: </span><span >");
    headline(out, true);
    out.Add("</span>\n");
    ForEachLine(state.backtraceText, backtraceLength,
                [&](const char* line, size_t length) { out.Add("<span >    ").Html(line, length).Add("</span>\n"); });
    out.WriteTo(state.logFd);
  }

  if (state.reportPath[0] != '\0') {
    const int fd = open(state.reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      out.Clear();
      const int published = state.published.load(std::memory_order_acquire);
      // A published prefix is written in place of the default opening, so the crash fields follow
      // directly after it.
      if (published >= 0)
        out.Add(state.prefixes[published].data(), state.prefixes[published].size());
      else
        out.Add("{\n  \"crash\": {");
      out.Add("\"plugin\": \"").Json(call.pluginPath).Add("\", \"signal\": ");
      // EndWithPluginFault passes a null signal, which is written as JSON null.
      if (signal != nullptr)
        out.Add("\"").Add(signal).Add("\"");
      else
        out.Add("null");
      out.Add(", \"fault\": \"").Json(what).Add("\"");
      out.Add(", \"code\": ").Number(call.code).Add(", \"call\": \"").Add(FFGLCallName(call.code));
      out.Add("\", \"instance\": ").Number(call.instance).Add(", \"backtrace\": [");
      bool first = true;
      ForEachLine(state.backtraceText, backtraceLength, [&](const char* line, size_t length) {
        out.Add(first ? "\"" : ", \"").Json(line, length).Add("\"");
        first = false;
      });
      // The exit code recorded here is the one both callers pass to _exit.
      out.Add("]},\n  \"result\": \"crashed\",\n  \"exitCode\": ").Number(kExitPluginCrashed).Add("\n}\n");
      out.WriteTo(fd);
      close(fd);
    }
  }
}

void WriteCrash(int signal, const CurrentPluginCall& call) {
  char what[64] = "crashed with ";
  // what is zero-filled past the literal, and the capacity leaves out its last byte, so the text
  // stays NUL-terminated even when truncated.
  Text text(what + strlen(what), sizeof(what) - strlen(what) - 1);
  text.Add(CrashSignalName(signal));
  WriteFault(what, CrashSignalName(signal), false, call);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  (void)info;
  (void)context;
  const CurrentPluginCall* call = ActivePluginCall();
  // No active plugin call means the fault belongs to the host.
  if (call == nullptr) {
    // The host's own fault: the default action (a core dump), not a plugin report.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // While its handler runs, the signal is blocked (no SA_NODEFER). The raised signal is
    // delivered after the return, with the default action now set.
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return;
  }
  CrashState& state = State();
  // A second faulting thread waits for the first to end the process.
  if (state.entered.exchange(true)) {
    for (;;) pause();
  }
  WriteCrash(signal, *call);
  // _exit skips atexit handlers and static destructors, which may not run inside a signal handler.
  _exit(kExitPluginCrashed);
}

struct AltStack {
  void* memory = nullptr;
  // This runs at thread exit through the thread_local. The stack is disabled before its memory is
  // unmapped.
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kAltStackSize);
  }
};

thread_local AltStack altStack;

}  // namespace

void PreparePluginCallThread() {
  if (altStack.memory != nullptr) return;
  // A thread that has one already (a sanitizer's) keeps it.
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  // If mapping fails, the thread has no alternate stack, and its handler runs on the normal stack.
  if (memory == MAP_FAILED) return;
  stack_t stack = {};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackSize);
    return;
  }
  altStack.memory = memory;
}

// Returns the path of the loaded file that holds the address, found with dladdr. It is empty for a
// null address or one in no loaded object.
std::string LoadedFileOf(const void* address) {
  Dl_info info = {};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

bool InstallCrashHandler(const std::string& logPath) {
  CrashState& state = State();
  // Each call reopens the log, so a later call can redirect crash entries. The log is opened for
  // append without O_CREAT, so the file must already exist.
  if (state.logFd >= 0) close(state.logFd);
  state.logFd = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // The signal handlers are set only once; later calls change only the log.
  if (state.installed) return true;
  // If memfd_create fails, scratchFd stays -1 and backtraces fall back to bare addresses.
  if (state.scratchFd < 0) state.scratchFd = memfd_create("kavrin-backtrace", MFD_CLOEXEC);
  // The first backtrace loads the unwinder, which allocates: never inside the handler.
  void* warm[2];
  backtrace(warm, 2);
  // The installing thread gets its alternate stack here. Any other thread needs its own call.
  PreparePluginCallThread();
  for (size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    // SA_ONSTACK runs the handler on the thread's alternate stack when it has one. The empty mask
    // adds no other blocked signals.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(kSignals[i], &action, &state.previous[i]) != 0) {
      VORN_ERROR("Failed installing the plugin crash handler for " << CrashSignalName(kSignals[i]) << ".");
      // The signals set so far get their previous actions back, so no partial set stays installed.
      for (size_t k = 0; k < i; ++k) sigaction(kSignals[k], &state.previous[k], nullptr);
      return false;
    }
  }
  state.installed = true;
  return true;
}

void EndWithPluginFault(const char* what, const CurrentPluginCall* call) {
  if (call == nullptr) call = ActivePluginCall();
  const CurrentPluginCall none;
  CrashState& state = State();
  // Only the first fault is told; any other thread waits for the end.
  if (state.entered.exchange(true)) {
    for (;;) pause();
  }
  // withFrame names the plugin frame here when it is above 0; the signal path leaves it out.
  WriteFault(what, nullptr, true, call ? *call : none);
  _exit(kExitPluginCrashed);
}

void UninstallCrashHandler() {
  CrashState& state = State();
  if (state.installed)
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &state.previous[i], nullptr);
  state.installed = false;
  if (state.logFd >= 0) close(state.logFd);
  state.logFd = -1;
  // With the path cleared, a later fault writes no report file. The reset index makes the next
  // report start from the default opening.
  state.reportPath[0] = '\0';
  state.published.store(-1);
}

void SetCrashReportFile(const std::string& path) {
  CrashState& state = State();
  // The path is copied into the fixed array, cut to 4095 bytes plus a NUL, so the handler reads it
  // without touching a std::string.
  const size_t length = std::min(path.size(), sizeof(state.reportPath) - 1);
  std::memcpy(state.reportPath, path.data(), length);
  state.reportPath[length] = '\0';
}

void PublishCrashReportPrefix(const std::string& prefix) {
  CrashState& state = State();
  std::lock_guard lock(state.publishLock);
  // The text goes into the slot that is not published: after 0 the next is 1, after 1 or -1 it is
  // 0. The release store makes the text visible before the index the handler acquires.
  const int next = state.published.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  state.prefixes[next] = prefix;
  state.published.store(next, std::memory_order_release);
}

}  // namespace kavrin
