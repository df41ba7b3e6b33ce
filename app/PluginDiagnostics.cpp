// The plugin's diagnostics: violations over frames with their log lines, timing series, the debug callback
// that blames messages on the plugin call they arrive in, and the GPU timestamp ring.
#include "app/PluginDiagnostics.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

#include "app/FFGLCodes.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

// The plugin call running on this thread, or -1.
thread_local int64_t currentCall = -1;

// The diagnostics object the callback feeds. It is process-wide and read inside the debug
// callback, so it is atomic. BeginFrame with capture sets it, and the destructor clears it.
std::atomic<PluginDiagnostics*> debugReceiver{nullptr};
// Messages raised outside a plugin call, or while no receiver is set. It is only a count, so
// relaxed ordering is enough.
std::atomic<uint64_t> hostDebugMessages{0};

// Histogram bins for the overall median: 2% wide from 0.1 µs up, about a thousand of them.
constexpr double kBinBaseMs = 1e-4;
constexpr double kBinRatio = 1.02;
constexpr size_t kBins = 1100;

// The bin index is floor(log base 1.02 of ms / 1e-4). For 1 ms that is ln(10000)/ln(1.02) ≈ 465.1,
// so bin 465. Values at or below the base, zero, negative or NaN (the negated test catches NaN)
// land in bin 0. Values past the top are clamped to the last bin.
size_t BinOf(double ms) {
  if (!(ms > kBinBaseMs)) return 0;
  const double bin = std::log(ms / kBinBaseMs) / std::log(kBinRatio);
  return std::min(kBins - 1, static_cast<size_t>(bin));
}

// The geometric middle of a bin. Bin 465 runs from 1e-4·1.02^465 to 1e-4·1.02^466, and its centre
// 1e-4·1.02^465.5 is about 1.008 ms.
double BinCentre(size_t bin) { return kBinBaseMs * std::pow(kBinRatio, static_cast<double>(bin) + 0.5); }

// Output is synchronous (EnsureDebugOutput), so this runs inside the GL call that raised the
// message. That makes this thread's currentCall the plugin call to blame.
void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* user) {
  (void)user;
  // Group push and pop markers are neither counted nor recorded.
  if (type == GL_DEBUG_TYPE_PUSH_GROUP || type == GL_DEBUG_TYPE_POP_GROUP) return;
  const int64_t call = currentCall;
  PluginDiagnostics* receiver = debugReceiver.load(std::memory_order_relaxed);
  // A message outside any plugin call, or with no diagnostics capturing, is only counted as the
  // host's.
  if (call < 0 || receiver == nullptr) {
    hostDebugMessages.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A negative length is read as a null-terminated string.
  const std::string text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message);
  receiver->AddDebugMessage(source, type, id, severity, text, static_cast<uint32_t>(call));
}

}  // namespace

// Saves the enclosing code so the destructor restores it, letting scopes nest; -1 at the outermost
// level means no plugin call.
PluginCallScope::PluginCallScope(uint32_t code) : previous_(currentCall) { currentCall = code; }
PluginCallScope::~PluginCallScope() { currentCall = previous_; }

// Unknown codes keep the name "Call", so the text always carries the number.
std::string PluginCallName(uint32_t code) {
  const char* name = "Call";
  switch (code) {
    case FFGLGetInfo: name = "Get info"; break;
    case FFGLDeinitialise: name = "Deinitialise"; break;
    case FFGLSetParameter: name = "Set parameter"; break;
    case FFGLGetParameter: name = "Get parameter"; break;
    case FFGLProcessOpenGL: name = "Process"; break;
    case FFGLInstantiate: name = "Instantiate"; break;
    case FFGLDeinstantiate: name = "Deinstantiate"; break;
    case FFGLConnect: name = "Connect"; break;
    case FFGLDisconnect: name = "Disconnect"; break;
    case FFGLResize: name = "Resize"; break;
    case FFGLInitialise: name = "Initialise"; break;
    default: break;
  }
  return std::string(name) + " (code " + std::to_string(code) + ")";
}

// Appends the sample, then drops from the front every sample older than kWindowNs before nowNs and
// any beyond the newest kWindowMax. The loop stops at the first sample kept, so with rising nowNs
// the dropped ones form a prefix. The histogram, min, max and count cover every sample since
// Clear.
void TimingSeries::Add(int64_t nowNs, float ms) {
  history_.push_back(ms);
  times_.push_back(nowNs);
  size_t drop = 0;
  while (drop < times_.size() && (times_.size() - drop > kWindowMax || times_[drop] < nowNs - kWindowNs)) ++drop;
  if (drop > 0) {
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    times_.erase(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  // Bins are allocated on the first sample after construction or Clear.
  if (bins_.empty()) bins_.assign(kBins, 0);
  ++bins_[BinOf(ms)];
  // The first sample sets min and max directly instead of comparing against the zero defaults.
  overallMin_ = count_ == 0 ? ms : std::min<double>(overallMin_, ms);
  overallMax_ = count_ == 0 ? ms : std::max<double>(overallMax_, ms);
  last_ = ms;
  ++count_;
}

void TimingSeries::Clear() {
  history_.clear();
  times_.clear();
  bins_.clear();
  overallMin_ = overallMax_ = 0;
  last_ = 0;
  count_ = 0;
}

TimingSummary TimingSeries::Window() const {
  TimingSummary summary;
  if (history_.empty()) return summary;
  // Asked every frame the panel shows timings: the copy's storage is the thread's own and kept.
  thread_local std::vector<float> sorted;
  sorted.assign(history_.begin(), history_.end());
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  summary.minMs = sorted.front();
  summary.maxMs = sorted.back();
  // An even count averages the two middle samples: 1, 2, 4, 8 gives 3.
  summary.medianMs = n % 2 ? sorted[n / 2] : (double{sorted[n / 2 - 1]} + double{sorted[n / 2]}) / 2.0;
  // Last is the newest sample in arrival order, not the sorted maximum.
  summary.lastMs = history_.back();
  summary.samples = n;
  return summary;
}

TimingSummary TimingSeries::Overall() const {
  TimingSummary summary;
  if (count_ == 0) return summary;
  summary.minMs = overallMin_;
  summary.maxMs = overallMax_;
  summary.lastMs = last_;
  summary.samples = count_;
  // The rank of the lower middle sample: a count of 4 gives 2, a count of 5 gives 3. The first bin
  // whose running total reaches it holds the median.
  const size_t half = (count_ + 1) / 2;
  size_t seen = 0;
  for (size_t bin = 0; bin < bins_.size(); ++bin) {
    seen += bins_[bin];
    if (seen >= half) {
      // A bin centre can fall outside the real range, so it is clamped. If every sample is 1.0 ms,
      // the median reads 1.0, not 1.008.
      summary.medianMs = std::clamp(BinCentre(bin), overallMin_, overallMax_);
      break;
    }
  }
  return summary;
}

// Clears the receiver only if it is still this object, so destroying an older diagnostics leaves a
// newer receiver in place.
PluginDiagnostics::~PluginDiagnostics() {
  PluginDiagnostics* self = this;
  debugReceiver.compare_exchange_strong(self, nullptr);
}

uint64_t PluginDiagnostics::HostDebugMessages() { return hostDebugMessages.load(std::memory_order_relaxed); }

std::vector<std::string> PluginDiagnostics::ActiveViolations() const {
  std::vector<std::string> messages;
  messages.reserve(active_.size());
  for (size_t index : active_) messages.push_back(violations_[index].message);
  return messages;
}

// Leaves the debug receiver alone; the next BeginFrame with capture sets it.
void PluginDiagnostics::Reset() {
  framesRendered_ = 0;
  inFrame_ = false;
  violations_.clear();
  active_.clear();
  debugMessages_.clear();
  droppedDebugMessages_ = 0;
  cpu_.Clear();
  gpu_.Clear();
}

void PluginDiagnostics::BeginFrame(bool capture) {
  inFrame_ = true;
  if (capture) debugReceiver.store(this, std::memory_order_relaxed);
}

void PluginDiagnostics::EndFrame(const GLCheckReport& report, std::optional<float> cpuMs, int64_t nowNs) {
  inFrame_ = false;
  // The number is taken before anything is recorded, so the first frame after Reset is 1.
  const uint64_t frame = ++framesRendered_;
  if (cpuMs) cpu_.Add(nowNs, *cpuMs);
  // A clean frame after a clean frame: nothing to compare.
  if (report.noError && report.violations.empty() && active_.empty()) return;

  // scratch_ collects this frame's violation indices in check order. A new message gets a record
  // whose first and last frame are this frame and whose count becomes 1 just below.
  scratch_.clear();
  auto note = [&](const std::string& message) {
    auto found = std::find_if(violations_.begin(), violations_.end(),
                              [&](const ViolationRecord& record) { return record.message == message; });
    size_t index = static_cast<size_t>(found - violations_.begin());
    if (found == violations_.end()) {
      violations_.push_back({message, frame, frame, 0, false});
      index = violations_.size() - 1;
    }
    // The texture message repeats per target and unit: one record, counted once per frame.
    if (std::find(scratch_.begin(), scratch_.end(), index) != scratch_.end()) return;
    scratch_.push_back(index);
    ViolationRecord& record = violations_[index];
    record.lastFrame = frame;
    ++record.frameCount;
  };
  if (!report.noError) note("OpenGL error: " + report.errorText);
  for (const std::string& message : report.violations) note(message);

  // Only records reported in this frame stay active.
  for (ViolationRecord& record : violations_) record.active = false;
  for (size_t index : scratch_) violations_[index].active = true;

  // Compared as sorted sets, so the same violations in another order log nothing. The swap still
  // leaves active_ in check order.
  std::vector<size_t> before = active_, after = scratch_;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  active_.swap(scratch_);
  if (before == after) return;
  // Only changes are logged, so going from some violations to none warns once.
  if (active_.empty()) {
    VORN_WARN("Plugin state check: clean again.");
    return;
  }
  std::ostringstream list;
  for (size_t i = 0; i < active_.size(); ++i) list << (i ? " " : "") << violations_[active_[i]].message;
  VORN_WARN("Plugin state check: " << active_.size() << " violation(s): " << list.str());
}

// A linear search over at most kMaxDebugMessages records. A repeat only raises its count, even
// once the cap is reached, so only new distinct messages are dropped.
void PluginDiagnostics::AddDebugMessage(uint32_t source, uint32_t type, uint32_t id, uint32_t severity,
                                        const std::string& text, uint32_t code) {
  const std::string call = PluginCallName(code);
  for (DebugMessageRecord& record : debugMessages_)
    if (record.id == id && record.text == text && record.call == call) {
      ++record.count;
      return;
    }
  if (debugMessages_.size() >= kMaxDebugMessages) {
    ++droppedDebugMessages_;
    return;
  }
  // Inside a frame the message belongs to the frame being rendered, FramesRendered() + 1; between
  // frames it belongs to the last one finished.
  const uint64_t frame = inFrame_ ? framesRendered_ + 1 : framesRendered_;
  debugMessages_.push_back({text, call, source, type, id, severity, 1, frame});
  VORN_WARN("OpenGL debug message during " << call << ": " << text);
}

bool EnsureDebugOutput() {
  // Returns false without touching GL state when the loader left the entry point null.
  if (glDebugMessageCallback == nullptr) return false;
  void* installed = nullptr;
  glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &installed);
  // Compares pointers so that any other callback is replaced, while ours is not set again on each
  // call.
  if (installed != reinterpret_cast<void*>(&OnDebugMessage)) glDebugMessageCallback(&OnDebugMessage, nullptr);
  // Cheap, and a plugin may have turned either off.
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  return true;
}

PluginGpuTimer::~PluginGpuTimer() {
  if (!queries_.empty()) glDeleteQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
}

// Queries are created on first use, two per pair: the even index stamps the start and the odd one
// the end.
void PluginGpuTimer::Begin(uint64_t frame) {
  open_ = false;
  if (queries_.empty()) {
    queries_.assign(2 * kPairs, 0);
    glGenQueries(static_cast<GLsizei>(queries_.size()), queries_.data());
  }
  // With every pair pending, the frame goes untimed; open_ stays false, so End does nothing.
  if (pending_.size() >= kPairs) return;
  // Pairs are handed out round-robin, and pending_ is always the most recent run of handed-out
  // pairs. With fewer than kPairs pending, next_ is never one of them.
  const size_t pair = next_;
  next_ = (next_ + 1) % kPairs;
  glQueryCounter(queries_[2 * pair], GL_TIMESTAMP);
  pending_.push_back({pair, frame});
  open_ = true;
}

void PluginGpuTimer::End() {
  if (!open_) return;
  // The pair Begin just pushed is the last one pending.
  glQueryCounter(queries_[2 * pending_.back().pair + 1], GL_TIMESTAMP);
  open_ = false;
}

// Walks pending_ oldest first and stops at the first pair that is too recent or not yet available,
// so samples arrive in frame order. At frame 10, only pairs from frame 7 or earlier are read.
void PluginGpuTimer::Collect(uint64_t frame, PluginDiagnostics& diagnostics, int64_t nowNs) {
  size_t done = 0;
  for (const Pending& pending : pending_) {
    if (pending.frame + kDelayFrames > frame) break;
    GLint available = 0;
    // Both stamps are checked for availability first, because reading GL_QUERY_RESULT otherwise
    // waits for the GPU.
    glGetQueryObjectiv(queries_[2 * pending.pair + 1], GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) break;
    glGetQueryObjectiv(queries_[2 * pending.pair], GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) break;
    GLuint64 start = 0, end = 0;
    glGetQueryObjectui64v(queries_[2 * pending.pair], GL_QUERY_RESULT, &start);
    glGetQueryObjectui64v(queries_[2 * pending.pair + 1], GL_QUERY_RESULT, &end);
    // Timestamps are in nanoseconds, so the 1e-6 factor gives milliseconds. A pair whose end is
    // not after its start records 0.
    diagnostics.AddGpuSample(end > start ? static_cast<float>(static_cast<double>(end - start) * 1e-6) : 0.0f, nowNs);
    ++done;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
}

void PluginGpuTimer::Discard() {
  // The queries keep their results until reused; only the bookkeeping goes.
  pending_.clear();
  open_ = false;
}

}  // namespace kavrin
