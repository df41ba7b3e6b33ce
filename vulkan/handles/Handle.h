// A copyable reference to a manager-owned resource: slot index, generation and a use counter shared by all copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vorn {

template <typename O, typename H>
class HandleTable;

class Handle {
 public:
  // Invalid (index 0, id 0) with a counter of its own holding 1.
  Handle() = default;
  // Shares the counter and adds 1 to it.
  Handle(const Handle& other);
  // Takes index, id and counter; the source becomes invalid with a counter of its own holding 1.
  Handle(Handle&& other) noexcept;
  // Takes the new reference before dropping the old one, so self-assignment or a collection running
  // meanwhile never sees the resource unreferenced.
  Handle& operator=(const Handle& other);
  Handle& operator=(Handle&& other) noexcept;
  virtual ~Handle();

  uint64_t Index() const { return index_; }
  uint64_t Id() const { return id_; }
  bool IsValid() const { return id_ != 0; }
  // Live handles sharing this handle's counter.
  int64_t UseCount() const;
  // Same slot and same generation.
  bool operator==(const Handle& other) const { return index_ == other.index_ && id_ == other.id_; }

 private:
  template <typename O, typename H>
  friend class HandleTable;
  struct Counter {
    std::atomic<int64_t> uses;
  };
  // Shares this handle's counter (made on first need) and returns it with one more use.
  Counter* Share() const;
  static void Release(Counter* counter);

  uint64_t index_ = 0;
  uint64_t id_ = 0;
  // Null stands for a counter of this handle's own holding 1; it is made when the handle is first copied,
  // so default construction and moves never allocate.
  mutable std::atomic<Counter*> counter_{nullptr};
};

// 64-bit FNV-1a over the eight little-endian bytes of a value.
uint64_t HashFnv1a64(uint64_t value);
// Index hash plus 0x9e3779b9, combined with the id's hash as seed ^ (h + 0x9e3779b9 + seed * 64 + seed / 4).
uint64_t HashHandle(uint64_t index, uint64_t id);

}  // namespace vorn

template <>
struct std::hash<vorn::Handle> {
  size_t operator()(const vorn::Handle& handle) const noexcept {
    return static_cast<size_t>(vorn::HashHandle(handle.Index(), handle.Id()));
  }
};
