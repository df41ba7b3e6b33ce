// Per-frame values keyed by type, so the engine, the strategy and the passes can hand data on.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorn {

class FrameBlackboard {
 public:
  static constexpr size_t kInlineBytes = 8 * 1024;

  FrameBlackboard() = default;
  FrameBlackboard(const FrameBlackboard&) = delete;
  FrameBlackboard& operator=(const FrameBlackboard&) = delete;

  // Copies the value's bytes to the end of the buffer; that copy becomes the current value of T.
  template <typename T>
  void Set(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "the blackboard copies bytes");
    const size_t offset = Append(&value, sizeof(T));
    if (size_t* found = Find(TypeKey<T>())) {
      *found = offset;
    } else {
      current_.push_back({TypeKey<T>(), offset});
    }
  }

  // The current value of T, or nothing.
  template <typename T>
  std::optional<T> Get() const {
    static_assert(std::is_trivially_copyable_v<T>, "the blackboard copies bytes");
    const size_t* offset = const_cast<FrameBlackboard*>(this)->Find(TypeKey<T>());
    if (offset == nullptr) return std::nullopt;
    T value;
    std::memcpy(static_cast<void*>(&value), Data() + *offset, sizeof(T));
    return value;
  }

  // Forgets every value; the inline bytes are used again first.
  void Reset();
  size_t UsedBytes() const { return used_; }

 private:
  template <typename T>
  static const void* TypeKey() {
    static const char key = 0;
    return &key;
  }
  // Returns the offset of the copy.
  size_t Append(const void* bytes, size_t size);
  const std::byte* Data() const { return onHeap_ ? heap_.data() : inline_.data(); }

  // Values are copied out with memcpy, so offsets need no alignment.
  std::array<std::byte, kInlineBytes> inline_{};
  // Used once the inline bytes are outgrown; then it holds all bytes. Kept across resets.
  std::vector<std::byte> heap_;
  bool onHeap_ = false;
  size_t used_ = 0;
  // A frame holds a handful of types: a list scanned in order beats a hash map, and keeps its storage
  // from frame to frame.
  size_t* Find(const void* key) {
    for (auto& [type, offset] : current_)
      if (type == key) return &offset;
    return nullptr;
  }
  std::vector<std::pair<const void*, size_t>> current_;
};

}  // namespace vorn
