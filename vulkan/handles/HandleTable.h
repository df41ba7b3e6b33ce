// A generational slot map that owns a manager's objects and issues the handles that reach them.
// Not thread-safe by itself: its manager calls it under the manager's own lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "vulkan/handles/Handle.h"

namespace vorn {

template <typename O, typename H = Handle>
class HandleTable {
  static_assert(std::is_base_of_v<Handle, H>, "a table issues handles");

 public:
  static constexpr uint64_t kNone = ~uint64_t{0};

  struct Entry {
    uint64_t slot;
    std::unique_ptr<O> object;
  };

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Stores the object and returns a copy of the slot's own handle (its counter is then 2); the caller
  // hands that copy out. Reuses the oldest freed slot, else grows the slots by one.
  H Insert(std::unique_ptr<O> object) {
    uint64_t index = TakeFreeSlot();
    Slot& slot = slots_[index];
    Handle& own = slot.handle;
    ++own.id_;
    slot.dense = dense_.size();
    slot.next = kNone;
    // Doubles (1 when empty) so a steady state stops allocating.
    if (dense_.size() == dense_.capacity()) dense_.reserve(dense_.empty() ? 1 : 2 * dense_.size());
    dense_.push_back(Entry{index, std::move(object)});
    return slot.handle;
  }

  // For kinds whose handles carry extra values: the slot keeps them and every issued copy carries them.
  template <typename X = H>
  requires requires { typename X::ExtraType; }
  H Insert(std::unique_ptr<O> object, const typename X::ExtraType& extra) {
    H issued = Insert(std::move(object));
    slots_[issued.Index()].handle.extra = extra;
    issued.extra = extra;
    return issued;
  }

  // Null when the index is outside the slots, the generation differs, or the slot holds no object.
  O* Lookup(const Handle& handle) const {
    uint64_t dense = DensePosition(handle);
    return dense == kNone ? nullptr : dense_[dense].object.get();
  }

  // Hands back the object (null when the handle does not resolve); the slot joins the tail of the free list.
  std::unique_ptr<O> Erase(const Handle& handle) {
    uint64_t dense = DensePosition(handle);
    return dense == kNone ? nullptr : EraseAt(dense);
  }

  // Erases by dense position: the last entry moves into it, so a forward walk that erases does not
  // revisit that position and a backward walk has already visited the moved entry.
  std::unique_ptr<O> EraseAt(size_t position) {
    uint64_t index = dense_[position].slot;
    std::unique_ptr<O> object = std::move(dense_[position].object);
    if (position + 1 != dense_.size()) {
      dense_[position] = std::move(dense_.back());
      slots_[dense_[position].slot].dense = position;
    }
    dense_.pop_back();
    Slot& slot = slots_[index];
    slot.dense = kNone;
    ResetExtra(slot.handle);
    AppendFree(index);
    return object;
  }

  size_t Size() const { return dense_.size(); }
  bool Empty() const { return dense_.empty(); }

  // Dense entries for walks in either direction (entries().rbegin() for last to first).
  std::span<const Entry> Entries() const { return {dense_.data(), dense_.size()}; }
  O* ObjectAt(size_t position) const { return dense_[position].object.get(); }
  // The slot's own handle of a dense entry; copy it to give out another reference.
  const H& HandleAt(size_t position) const { return slots_[dense_[position].slot].handle; }

  // True while a handle outside the table refers to the entry: a temporary copy of the slot's handle
  // reads more than 2 (the slot's own handle and the copy).
  bool IsReferencedAt(size_t position) const {
    Handle probe(slots_[dense_[position].slot].handle);
    return probe.UseCount() > 2;
  }

  // Slots ever made; they are never shrunk.
  size_t SlotCount() const { return slots_.size(); }

 private:
  struct Slot {
    H handle;
    uint64_t dense = kNone;
    uint64_t next = kNone;
  };

  uint64_t DensePosition(const Handle& handle) const {
    if (handle.index_ >= slots_.size()) return kNone;
    const Slot& slot = slots_[handle.index_];
    if (static_cast<const Handle&>(slot.handle).id_ != handle.id_) return kNone;
    return slot.dense;
  }

  uint64_t TakeFreeSlot() {
    if (freeHead_ == kNone) {
      uint64_t index = slots_.size();
      slots_.emplace_back();
      static_cast<Handle&>(slots_.back().handle).index_ = index;
      freeHead_ = freeTail_ = index;
    }
    uint64_t index = freeHead_;
    freeHead_ = slots_[index].next;
    if (freeHead_ == kNone) freeTail_ = kNone;
    return index;
  }

  void AppendFree(uint64_t index) {
    slots_[index].next = kNone;
    if (freeTail_ == kNone) {
      freeHead_ = freeTail_ = index;
    } else {
      slots_[freeTail_].next = index;
      freeTail_ = index;
    }
  }

  static void ResetExtra(H& handle) {
    if constexpr (requires { typename H::ExtraType; }) handle.extra = typename H::ExtraType{};
  }

  std::vector<Slot> slots_;
  std::vector<Entry> dense_;
  uint64_t freeHead_ = kNone;
  uint64_t freeTail_ = kNone;
};

}  // namespace vorn
