// Objects out of use but maybe not yet out of the GPU's hands: each is tagged with the frame during
// which it was let go and is reused or destroyed only once that frame has finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vulkan/handles/FrameTimeline.h"

namespace vorn {

// Not thread-safe: the owning manager guards it with its own lock. A null timeline means no engine
// drives frames, and every entry counts as finished.
template <typename T>
class ColdList {
 public:
  struct Entry {
    std::unique_ptr<T> object;
    uint64_t frame = 0;
    // When it went cold, by the caller's clock; 0 when the caller keeps no time.
    int64_t sinceNs = 0;
  };

  // `frame` is the timeline's current frame when nobody referred to the object any more: a frame that
  // is running then (or one before it) may still use it, even without a handle (its own submissions).
  void Add(std::unique_ptr<T> object, uint64_t frame, int64_t sinceNs = 0) {
    entries_.push_back(Entry{std::move(object), frame, sinceNs});
  }

  // The oldest finished entry that `accept` takes, out of the list; null when there is none.
  template <typename Accept>
  std::unique_ptr<T> TakeFirst(const FrameTimeline* timeline, Accept&& accept) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!Finished(timeline, entries_[i].frame) || !accept(*entries_[i].object)) continue;
      std::unique_ptr<T> taken = std::move(entries_[i].object);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      return taken;
    }
    return nullptr;
  }
  std::unique_ptr<T> TakeFirst(const FrameTimeline* timeline) {
    return TakeFirst(timeline, [](const T&) { return true; });
  }

  // Destroys every finished entry; the others wait for a later call.
  void DestroyFinished(const FrameTimeline* timeline) {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (Finished(timeline, entries_[i].frame)) continue;
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.resize(kept);
  }
  // Destroys the finished entries that went cold at or before `cutoffNs`.
  void DestroyFinishedColdSince(const FrameTimeline* timeline, int64_t cutoffNs) {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].sinceNs <= cutoffNs && Finished(timeline, entries_[i].frame)) continue;
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.resize(kept);
  }
  // Destroys every entry; only when the device is idle (teardown).
  void Clear() { entries_.clear(); }

  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  static bool Finished(const FrameTimeline* timeline, uint64_t frame) {
    return timeline == nullptr || timeline->IsFinished(frame);
  }

  std::vector<Entry> entries_;
};

}  // namespace vorn
