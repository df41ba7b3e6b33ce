// The logger: per-thread prefix builder and nesting depth, one lock around writing a line to all sinks.
#include "platform/Log.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ThreadId.h"

namespace vorn {

namespace {

// depth is the thread's LogScope nesting; prefix is a buffer that WritePrefix clears and refills
// for each line of this thread.
struct ThreadLogState {
  unsigned depth = 0;
  std::string prefix;
};

ThreadLogState& ThisThreadState() {
  thread_local ThreadLogState state;
  return state;
}

// Decimal with leading zeros up to width, and wider values are not cut: (7, 3) gives "007", and
// (12345, 4) gives "12345".
void AppendPadded(std::string& out, unsigned value, int width) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 11);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

// Hour 9 and minute 5 read "09:05". Any level other than warning or error, LogQuiet included, is
// tagged "INFO: ", and each depth step adds two spaces after the tag.
void WritePrefix(std::string& out, const DateTime& t, uint64_t threadId, uint32_t level, unsigned depth) {
  out.clear();
  AppendPadded(out, t.year, 4);
  out.push_back('-');
  AppendPadded(out, t.month, 2);
  out.push_back('-');
  AppendPadded(out, t.day, 2);
  out.push_back('T');
  AppendPadded(out, t.hour, 2);
  out.push_back(':');
  AppendPadded(out, t.minute, 2);
  out.push_back(':');
  AppendPadded(out, t.second, 2);
  out.push_back('.');
  AppendPadded(out, t.millisecond, 3);
  out += "Z [tid=";
  out += std::to_string(threadId);
  out += "] ";
  out += level == LogWarning ? "WARN: " : level == LogError ? "ERRR: " : "INFO: ";
  out.append(2 * static_cast<size_t>(depth), ' ');
}

// Warnings are yellow (3), errors red (0), and everything else uses 4, which TextWriter treats as
// the default colour.
int ColourOf(uint32_t level) { return level == LogWarning ? 3 : level == LogError ? 0 : 4; }

}  // namespace

// Recursive lock with owner and count, so an unbalanced leave is caught.
struct Logger::Impl {
  // A LogLevel bit mask that starts at 0, so nothing is accepted until SetEnabled.
  std::atomic<uint32_t> enabled{0};
  std::recursive_mutex mutex;
  // owner and entries record the holder of the recursive mutex, which the mutex itself cannot
  // report; Leave checks them.
  std::atomic<std::thread::id> owner{};
  uint32_t entries = 0;
  // Pointers are never deleted here; a sink stays registered until RemoveSink.
  std::vector<TextWriter*> sinks;
  std::vector<LogRateLimit*> limits;
  // The last line written, for folding its repeats; the repeats not yet said.
  bool hasLast = false;
  uint32_t lastLevel = 0;
  unsigned lastDepth = 0;
  std::string lastText;
  uint64_t repeats = 0;

  // With the lock held: the count line of a folded repeat, to the sinks that fold.
  void WriteRepeats() {
    // repeats is zeroed before the sinks are written, so a later call cannot report the same count
    // twice.
    if (repeats == 0) return;
    DateTime time;
    // A failed clock leaves the time as zeros; TryUTCNow does not log, so nothing re-enters the
    // logger here.
    DateTime::TryUTCNow(time);
    std::string prefix;
    WritePrefix(prefix, time, CurrentThreadId(), lastLevel, lastDepth);
    const std::string text = Logger::RepeatText(repeats);
    repeats = 0;
    for (TextWriter* sink : sinks) {
      // Non-folding sinks already got every repeat in full, so they skip the count line.
      if (!sink->FoldsRepeats()) continue;
      sink->SetColour(ColourOf(lastLevel));
      sink->Write(prefix);
      sink->SetColour(4);
      sink->WriteLine(text);
    }
  }
  // With the lock held: whether the line repeats the last one; a new line first says the last one's repeats.
  bool Repeats(uint32_t level, unsigned depth, std::string_view text) {
    // Level, depth and text must all match, so the same text at another indentation starts a new
    // run.
    if (hasLast && level == lastLevel && depth == lastDepth && text == lastText) {
      ++repeats;
      return true;
    }
    // For lines A, A, A, B, the second and third A raise repeats to 2; B first writes "(the
    // previous line repeated 2 more times)", then becomes the new last line.
    WriteRepeats();
    hasLast = true;
    lastLevel = level;
    lastDepth = depth;
    lastText.assign(text);
    return false;
  }

  void Enter() {
    mutex.lock();
    ++entries;
    owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void Leave() {
    VORN_EXPECTS(entries != 0 && owner.load(std::memory_order_relaxed) == std::this_thread::get_id(),
                 "Logger sinks lock left without being held");
    // The owner is cleared only when the outermost Enter is left, which matches the recursive
    // mutex's own count.
    if (--entries == 0) owner.store(std::thread::id{}, std::memory_order_relaxed);
    mutex.unlock();
  }
};

LogRecord::LogRecord(uint32_t level) : level_(level) {
  DateTime::TryUTCNow(time_);  // a failure leaves zeros; reporting it would recurse into the logger
  // Fixed notation with 5 decimals, so streaming 0.1 writes "0.10000".
  text_.setf(std::ios::fixed, std::ios::floatfield);
  text_.precision(5);
  text_ << std::boolalpha;
}

LogRecord::LogRecord(uint32_t level, std::string_view text) : LogRecord(level) { text_ << text; }

Logger::Logger() : impl_(new Impl) {}

Logger& Logger::Get() {
  // Never destroyed: threads may still log while static destructors run.
  static Logger* logger = new Logger;
  return *logger;
}

bool Logger::IsEnabled(uint32_t level) const {
  // The level is ANDed with the mask, so a combined value such as LogPlugin (15) passes when any
  // one of its bits is enabled.
  return (impl_->enabled.load(std::memory_order_relaxed) & level) != 0;
}

// Atomic read-modify-write, so concurrent changes to different bits do not overwrite each other.
void Logger::SetEnabled(uint32_t mask) { impl_->enabled.fetch_or(mask); }

void Logger::SetDisabled(uint32_t mask) { impl_->enabled.fetch_and(~mask); }

std::string Logger::FormatPrefix(const DateTime& time, uint64_t threadId, uint32_t level, unsigned depth) {
  std::string out;
  WritePrefix(out, time, threadId, level, depth);
  return out;
}

void Logger::Post(const LogRecord& record) {
  VORN_EXPECTS(IsEnabled(record.Level()), "Log record posted at a disabled level");
  ThreadLogState& state = ThisThreadState();
  // The prefix and text are built before taking the lock, so the locked part only decides folding
  // and writes to the sinks.
  WritePrefix(state.prefix, record.Time(), CurrentThreadId(), record.Level(), state.depth);
  const std::string text = record.Text();
  const int colour = ColourOf(record.Level());
  impl_->Enter();
  const bool repeat = impl_->Repeats(record.Level(), state.depth, text);
  for (TextWriter* sink : impl_->sinks) {
    // A repeat is skipped only by folding sinks; sinks that keep every line still get it in full.
    if (repeat && sink->FoldsRepeats()) continue;
    sink->SetColour(colour);
    sink->Write(state.prefix);
    sink->SetColour(4);
    sink->WriteLine(text);
  }
  impl_->Leave();
}

void Logger::Log(uint32_t level, std::string_view text, uint64_t number) {
  if (!IsEnabled(level)) return;
  LogRecord record(level, text);
  record.Stream() << number;
  Post(record);
}

void Logger::PostFatal(std::string_view text) {
  thread_local bool inside = false;
  // inside stops a fatal error raised while this thread is already writing one from recursing.
  if (inside || !IsEnabled(LogError)) return;
  // try_lock instead of lock: when another thread holds the sinks lock, the line is skipped rather
  // than waited for.
  if (!impl_->mutex.try_lock()) return;
  inside = true;
  // Enter's bookkeeping is done by hand, so the Leave below passes its check.
  ++impl_->entries;
  impl_->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  DateTime time;
  DateTime::TryUTCNow(time);
  ThreadLogState& state = ThisThreadState();
  WritePrefix(state.prefix, time, CurrentThreadId(), LogError, state.depth);
  // Never folded: the last words before a stop must all be seen.
  impl_->WriteRepeats();
  // Clearing hasLast means the next line is never folded into a line written before the fatal one.
  impl_->hasLast = false;
  for (TextWriter* sink : impl_->sinks) {
    sink->SetColour(ColourOf(LogError));
    sink->Write(state.prefix);
    sink->SetColour(4);
    sink->WriteLine(text);
  }
  impl_->Leave();
  inside = false;
}

void Logger::AddSink(TextWriter* writer) {
  impl_->Enter();
  impl_->sinks.push_back(writer);
  impl_->Leave();
}

void Logger::RemoveSink(TextWriter* writer) {
  impl_->Enter();
  for (auto it = impl_->sinks.begin(); it != impl_->sinks.end(); ++it) {
    if (*it == writer) {
      impl_->sinks.erase(it);
      break;
    }
  }
  impl_->Leave();
}

void Logger::Flush() {
  impl_->Enter();
  // The limits are copied under the lock so the loop can run without it while limits still
  // register or unregister.
  const std::vector<LogRateLimit*> limits = impl_->limits;
  impl_->Leave();
  // Outside the sinks lock: a limit posts under its own lock, which it takes before the sinks lock.
  for (LogRateLimit* limit : limits) limit->Flush();
  impl_->Enter();
  impl_->WriteRepeats();
  // After the pending count is written, the next line starts a new run even if it matches the last
  // one.
  impl_->hasLast = false;
  impl_->Leave();
}

std::string Logger::RepeatText(uint64_t count) {
  // A count of 1 gives "... 1 more time)", and 3 gives "... 3 more times)".
  return "(the previous line repeated " + std::to_string(count) + (count == 1 ? " more time)" : " more times)");
}

void Logger::AddLimit(LogRateLimit* limit) {
  impl_->Enter();
  impl_->limits.push_back(limit);
  impl_->Leave();
}

void Logger::RemoveLimit(LogRateLimit* limit) {
  impl_->Enter();
  // std::erase removes every entry that holds this pointer.
  std::erase(impl_->limits, limit);
  impl_->Leave();
}

LogRateLimit::LogRateLimit(uint32_t perSecond, std::string source)
    : perSecond_(perSecond), source_(std::move(source)) {
  // Registered by address for its whole life, which is one reason copying is deleted.
  Logger::Get().AddLimit(this);
}

LogRateLimit::~LogRateLimit() { Logger::Get().RemoveLimit(this); }

void LogRateLimit::Post(const LogRecord& record) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The steady clock is used so wall-clock changes do not move the window.
  Post(record, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void LogRateLimit::Post(const LogRecord& record, int64_t nowNs) {
  constexpr int64_t kSecondNs = 1'000'000'000;
  uint64_t finished = 0;
  bool admitted = false;
  {
    std::lock_guard lock(mutex_);
    // A window starts at the first post and again at the first post a full second after the
    // previous start. With perSecond 2, posts at 0, 0.3, 0.6 and 1.2 s: the first two pass, the
    // third is dropped, and the fourth opens a new window and posts "1 line was not written"
    // first.
    if (!started_ || nowNs - windowStartNs_ >= kSecondNs) {
      finished = dropped_;
      dropped_ = 0;
      admitted_ = 0;
      started_ = true;
      windowStartNs_ = nowNs;
    }
    // A perSecond of 0 drops every line.
    if (admitted_ < perSecond_) {
      ++admitted_;
      admitted = true;
    } else {
      ++dropped_;
      ++droppedTotal_;
    }
  }
  // Posted outside the limit's lock, so Logger::Flush (sinks lock, then this lock) cannot deadlock with it.
  if (finished != 0) PostDropped(finished);
  // The level is checked here because Logger::Post treats posting at a disabled level as a fatal
  // error.
  if (admitted && Logger::Get().IsEnabled(record.Level())) Logger::Get().Post(record);
}

void LogRateLimit::Flush() {
  uint64_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    // Only the dropped count is taken; admitted_ and the window start stay, so the rest of the
    // second keeps its budget.
    dropped = dropped_;
    dropped_ = 0;
  }
  if (dropped != 0) PostDropped(dropped);
}

uint64_t LogRateLimit::DroppedTotal() const {
  std::lock_guard lock(mutex_);
  return droppedTotal_;
}

std::string LogRateLimit::DroppedText(uint64_t dropped) const {
  // For source "X", perSecond 5 and dropped 1, the text is "X are limited to 5 a second: 1 line
  // was not written."
  return source_ + " are limited to " + std::to_string(perSecond_) + " a second: " + std::to_string(dropped) +
         (dropped == 1 ? " line was" : " lines were") + " not written.";
}

void LogRateLimit::PostDropped(uint64_t dropped) {
  // The warning level is checked for the same reason as in Post: Logger::Post stops the program at
  // a disabled level.
  if (!Logger::Get().IsEnabled(LogWarning)) return;
  Logger::Get().Post(LogRecord(LogWarning, DroppedText(dropped)));
}

// Only the constructing thread's depth changes, so a LogScope must be destroyed on the thread that
// created it.
LogScope::LogScope() { ++ThisThreadState().depth; }

LogScope::~LogScope() { --ThisThreadState().depth; }

unsigned LogDepth() { return ThisThreadState().depth; }

}  // namespace vorn
