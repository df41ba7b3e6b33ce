// The process-wide logger: time-stamped, levelled, per-thread nested lines fanned out to sinks.
#pragma once

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/DateTime.h"
#include "platform/Fatal.h"

namespace vorn {

// Level bits. LogPlugin is the combined value plugins log with: accepted whenever any level is on.
// LogQuiet is the fourth level: nothing enables it in the application, so lines there stay unseen
// (an out-of-date swapchain says why there while it is rebuilt every frame).
enum LogLevel : uint32_t {
  LogInfo = 1,
  LogWarning = 2,
  LogError = 4,
  LogQuiet = 8,
  LogPlugin = 15,
};

// A destination for log lines. Colour indices: 0 red, 1 green, 2 blue, 3 yellow, other default.
class TextWriter {
 public:
  virtual ~TextWriter() = default;
  virtual void SetColour(int index) = 0;
  virtual void Write(std::string_view text) = 0;
  virtual void WriteLine(std::string_view text) = 0;
  // A sink that folds gets a repeat of the line before it not again but as one count line, written when a
  // different line comes or at Logger::Flush. Sinks that keep every line (test captures) leave this false.
  virtual bool FoldsRepeats() const { return false; }
};

class LogRecord;
class LogRateLimit;

// One message. The text is composed by stream insertion: fixed notation, 5 decimals, textual bools.
class LogRecord {
 public:
  explicit LogRecord(uint32_t level);
  LogRecord(uint32_t level, std::string_view text);

  std::ostream& Stream() { return text_; }
  uint32_t Level() const { return level_; }
  const DateTime& Time() const { return time_; }
  std::string Text() const { return text_.str(); }

 private:
  DateTime time_;
  uint32_t level_;
  std::ostringstream text_;
};

class Logger {
 public:
  static Logger& Get();

  bool IsEnabled(uint32_t level) const;
  // ORs bits into the enabled mask.
  void SetEnabled(uint32_t mask);
  // Clears bits from the enabled mask (tests and shutdown use it).
  void SetDisabled(uint32_t mask);
  // Posting at a disabled level is a programming error: test IsEnabled first (the macros do).
  void Post(const LogRecord& record);
  // Posts text followed by the decimal number, when the level is enabled.
  void Log(uint32_t level, std::string_view text, uint64_t number);

  // For FatalError: writes an error line to the sinks when errors are enabled, unless this thread is
  // already inside it or another thread is writing (waiting could keep the program from stopping).
  void PostFatal(std::string_view text);

  void AddSink(TextWriter* writer);
  void RemoveSink(TextWriter* writer);

  // Writes what is still pending: the counts of the rate limits' dropped lines, then the count of a folded
  // repeat. The sinks' owner calls it before removing them.
  void Flush();

  // The text that stands for `count` repeats of the line before it.
  static std::string RepeatText(uint64_t count);

  // LogRateLimit registers itself, so Flush can say its counts.
  void AddLimit(LogRateLimit* limit);
  void RemoveLimit(LogRateLimit* limit);

  // Builds the line prefix for the calling thread (time, thread id, tag, indentation).
  static std::string FormatPrefix(const DateTime& time, uint64_t threadId, uint32_t level, unsigned depth);

 private:
  Logger();
  struct Impl;
  Impl* impl_;
};

// Lets at most `perSecond` lines of one source through in each second; the lines beyond are counted and
// the count is posted as one warning once that second is over: with the source's next line, or at
// Logger::Flush. Thread-safe; registered with the logger while it lives.
class LogRateLimit {
 public:
  // `source` starts the count's line, e.g. "The plugin's log lines".
  LogRateLimit(uint32_t perSecond, std::string source);
  ~LogRateLimit();
  LogRateLimit(const LogRateLimit&) = delete;
  LogRateLimit& operator=(const LogRateLimit&) = delete;

  // Posts the record when this second still has room; its level must be enabled.
  void Post(const LogRecord& record);
  // The same at a given steady-clock time in nanoseconds (tests).
  void Post(const LogRecord& record, int64_t nowNs);
  // Posts the count of the current second's dropped lines, if any.
  void Flush();
  // Lines dropped since construction.
  uint64_t DroppedTotal() const;
  // "<source> are limited to N a second: M lines were not written."
  std::string DroppedText(uint64_t dropped) const;

 private:
  void PostDropped(uint64_t dropped);
  const uint32_t perSecond_;
  const std::string source_;
  mutable std::mutex mutex_;
  bool started_ = false;
  int64_t windowStartNs_ = 0;
  uint32_t admitted_ = 0;
  uint64_t dropped_ = 0;
  uint64_t droppedTotal_ = 0;
};

// Indents the calling thread's lines two more spaces while it lives.
class LogScope {
 public:
  LogScope();
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;
};

// Nesting depth of the calling thread (for tests).
unsigned LogDepth();

// The file name of a source path, for the place a check names.
constexpr const char* SourceFileName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c)
    if (*c == '/') name = c + 1;
  return name;
}

}  // namespace vorn

#define VORN_LOG(level, expr)                       \
  do {                                              \
    if (::vorn::Logger::Get().IsEnabled(level)) {   \
      ::vorn::LogRecord vorn_log_record_(level);    \
      vorn_log_record_.Stream() << expr;            \
      ::vorn::Logger::Get().Post(vorn_log_record_); \
    }                                               \
  } while (0)

#define VORN_INFO(expr) VORN_LOG(::vorn::LogInfo, expr)
#define VORN_WARN(expr) VORN_LOG(::vorn::LogWarning, expr)
#define VORN_ERROR(expr) VORN_LOG(::vorn::LogError, expr)

// Logging into a logger that may be absent (a swapchain rebuild retries silently with none).
#define VORN_LOG_TO(logger, level, expr)                  \
  do {                                                    \
    ::vorn::Logger* vorn_logger_ = (logger);              \
    if (vorn_logger_ && vorn_logger_->IsEnabled(level)) { \
      ::vorn::LogRecord vorn_log_record_(level);          \
      vorn_log_record_.Stream() << expr;                  \
      vorn_logger_->Post(vorn_log_record_);               \
    }                                                     \
  } while (0)

// A programming error: composes the message like a log line, says it and stops the program. For a broken
// promise of the code itself; a caller breaking a function's contract is VORN_EXPECTS.
#define VORN_FATAL(expr)                                    \
  do {                                                      \
    ::vorn::LogRecord vorn_fatal_record_(::vorn::LogError); \
    vorn_fatal_record_.Stream() << expr;                    \
    ::vorn::FatalError(vorn_fatal_record_.Text());          \
  } while (0)

// A function's contract: when `condition` does not hold its caller broke it, a programming error in every
// build type (unlike assert, the check never compiles away). Says the message, composed like a log line,
// with the file and line of the check, and stops the program as VORN_FATAL does. The message is composed
// only when the check fails. Failures from outside (a plugin, a file, the user) are no contract: they
// return false after a log line.
#define VORN_EXPECTS(condition, expr)                                                         \
  do {                                                                                        \
    if (!(condition)) [[unlikely]] {                                                          \
      VORN_FATAL(expr << " (" << ::vorn::SourceFileName(__FILE__) << ":" << __LINE__ << ")"); \
    }                                                                                         \
  } while (0)
