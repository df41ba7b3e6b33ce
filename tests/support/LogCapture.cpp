// A log sink that keeps lines in memory.
#include "LogCapture.h"

#include <algorithm>

namespace vorn {

LogCapture::LogCapture() {
  Logger::Get().SetEnabled(LogInfo | LogWarning | LogError);
  Logger::Get().AddSink(this);
}

LogCapture::~LogCapture() { Logger::Get().RemoveSink(this); }

// The logger writes the prefix with Write and the message with WriteLine.
void LogCapture::Write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ += text;
}

void LogCapture::WriteLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(pending_ + std::string(text));
  messages_.emplace_back(text);
  pending_.clear();
}

std::vector<std::string> LogCapture::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(std::string_view message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(messages_.begin(), messages_.end(), message) != messages_.end();
}

std::vector<std::string> LogCapture::Errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> errors;
  for (const std::string& line : lines_)
    if (line.find("] ERRR: ") != std::string::npos) errors.push_back(line);
  return errors;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  messages_.clear();
}

}  // namespace vorn
