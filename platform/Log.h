// The process-wide logger: time-stamped, levelled, per-thread nested lines fanned out to sinks.
#pragma once

#include <cstdint>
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
};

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

  // Builds the line prefix for the calling thread (time, thread id, tag, indentation).
  static std::string FormatPrefix(const DateTime& time, uint64_t threadId, uint32_t level, unsigned depth);

 private:
  Logger();
  struct Impl;
  Impl* impl_;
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

// A programming error: composes the message like a log line, says it and stops the program.
#define VORN_FATAL(expr)                                    \
  do {                                                      \
    ::vorn::LogRecord vorn_fatal_record_(::vorn::LogError); \
    vorn_fatal_record_.Stream() << expr;                    \
    ::vorn::FatalError(vorn_fatal_record_.Text());          \
  } while (0)
