// A log sink that keeps lines in memory.
#include "tests/support/LogCapture.h"

#include <algorithm>

namespace vorn {

namespace {

// The prefix ends in "] TAG: " followed by two spaces per nesting level.
void ReadPrefix(const std::string& prefix, LoggedLine& line) {
  // Without "] " the line keeps level 0 and depth 0.
  const size_t at = prefix.rfind("] ");
  if (at == std::string::npos) return;
  // The six characters after "] ", as "WARN: "; any tag but WARN and ERRR reads as LogInfo.
  const std::string_view tag = std::string_view(prefix).substr(at + 2, 6);
  line.level = tag == "WARN: " ? LogWarning : tag == "ERRR: " ? LogError : LogInfo;
  // Indentation starts at at + 8, after "] " and the tag: a prefix ending "] WARN:     " with four
  // spaces gives depth 2. The min holds a short prefix at 0.
  const size_t indentation = prefix.size() - std::min(prefix.size(), at + 8);
  line.depth = static_cast<unsigned>(indentation / 2);
}

}  // namespace

LogCapture::LogCapture() {
  Logger::Get().SetEnabled(LogInfo | LogWarning | LogError);
  Logger::Get().AddSink(this);
}

// Removing the sink stops the logger writing to a destroyed object.
LogCapture::~LogCapture() { Logger::Get().RemoveSink(this); }

// The logger sets the tag's colour, writes the prefix with Write, then the message with WriteLine.
void LogCapture::SetColour(int index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After the prefix has begun, colour changes are ignored until WriteLine, so the colour kept is
  // the tag's.
  if (!inLine_) colour_ = index;
}

void LogCapture::Write(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A prefix may arrive in several Write calls; they are joined until WriteLine.
  pending_ += text;
  inLine_ = true;
}

void LogCapture::WriteLine(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoggedLine line;
  line.colour = colour_;
  line.prefix = std::move(pending_);
  line.message = std::string(text);
  ReadPrefix(line.prefix, line);
  lines_.push_back(std::move(line));
  // Clears the moved-from string for the next line; colour_ returns to -1, so a line with no
  // SetColour records -1.
  pending_.clear();
  inLine_ = false;
  colour_ = -1;
}

std::vector<LoggedLine> LogCapture::Entries() const {
  // A copy made under the lock, so callers can read while other threads log.
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const LoggedLine& line : lines_) out.push_back(line.prefix + line.message);
  return out;
}

std::vector<std::string> LogCapture::LevelledLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const LoggedLine& line : lines_) {
    const size_t at = line.prefix.rfind("] ");
    // Drops time and thread, keeping tag and indentation; a prefix without "] " is kept whole.
    out.push_back((at == std::string::npos ? line.prefix : line.prefix.substr(at + 2)) + line.message);
  }
  return out;
}

std::vector<std::string> LogCapture::AllMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const LoggedLine& line : lines_) out.push_back(line.message);
  return out;
}

std::vector<std::string> LogCapture::Messages(uint32_t level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const LoggedLine& line : lines_)
    if (line.level == level) out.push_back(line.message);
  return out;
}

bool LogCapture::Contains(uint32_t level, std::string_view message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const LoggedLine& line) { return line.level == level && line.message == message; });
}

bool LogCapture::ContainsText(uint32_t level, std::string_view fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(), [&](const LoggedLine& line) {
    return line.level == level && line.message.find(fragment) != std::string::npos;
  });
}

size_t LogCapture::Count(uint32_t level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(lines_.begin(), lines_.end(), [&](const LoggedLine& line) { return line.level == level; }));
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only finished lines are dropped; a line in progress stays pending.
  lines_.clear();
}

}  // namespace vorn
