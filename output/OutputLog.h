// Logging into a logger that may be absent: swapchain rebuilds retry silently with none.
#pragma once

#include "platform/Log.h"

namespace vorn {

// The logger's fourth level. Nothing enables it in the application, so lines there stay unseen.
constexpr uint32_t LogQuiet = 8;

}  // namespace vorn

// Checks the level before posting: posting at a disabled level stops the program.
#define VORN_LOG_TO(logger, level, expr)                      \
  do {                                                        \
    ::vorn::Logger* vorn_logger_ = (logger);                  \
    if (vorn_logger_ && vorn_logger_->IsEnabled(level)) {     \
      ::vorn::LogRecord vorn_log_record_(level);              \
      vorn_log_record_.Stream() << expr;                      \
      vorn_logger_->Post(vorn_log_record_);                   \
    }                                                         \
  } while (0)
