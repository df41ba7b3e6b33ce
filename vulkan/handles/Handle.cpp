// Handle reference counting and hashing.
#include "vulkan/handles/Handle.h"

#include <utility>

namespace vorn {

// Backs Handle's shared use counter: a null counter pointer counts as one use held alone. Share
// makes the counter on first copy, seeded with 1 for the source, then adds 1, so a first copy
// reads 2. Copies and copy assignment go through Share and Release, moves hand the pointer over
// and leave the source null, and Release deletes the counter when its last user drops it. The hash
// functions mix index and id for std::hash.
Handle::Counter* Handle::Share() const {
  Counter* counter = counter_.load(std::memory_order_acquire);
  if (counter == nullptr) {
    // Two threads copying the same handle may both get here; one counter wins, the other is dropped.
    Counter* made = new Counter{1};
    // On failure the exchange loads the winning counter into counter, so both threads increment
    // the same one.
    if (counter_.compare_exchange_strong(counter, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
      counter = made;
    } else {
      delete made;
    }
  }
  counter->uses.fetch_add(1, std::memory_order_relaxed);
  return counter;
}

void Handle::Release(Counter* counter) {
  // fetch_sub returns the old value: 1 means this was the last user, and acq_rel orders every
  // earlier use before the delete.
  if (counter != nullptr && counter->uses.fetch_sub(1, std::memory_order_acq_rel) == 1) delete counter;
}

Handle::Handle(const Handle& other) : index_(other.index_), id_(other.id_), counter_(other.Share()) {}

Handle::Handle(Handle&& other) noexcept
    : index_(std::exchange(other.index_, 0)),
      id_(std::exchange(other.id_, 0)),
      counter_(other.counter_.exchange(nullptr, std::memory_order_acq_rel)) {}

Handle& Handle::operator=(const Handle& other) {
  Counter* taken = other.Share();
  // Read after Share: on self-assignment Share may just have made this handle's counter.
  Counter* old = counter_.exchange(taken, std::memory_order_acq_rel);
  index_ = other.index_;
  id_ = other.id_;
  Release(old);
  return *this;
}

Handle& Handle::operator=(Handle&& other) noexcept {
  // A self-move leaves the handle exactly as it was.
  if (this == &other) return *this;
  Counter* old =
      counter_.exchange(other.counter_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_acq_rel);
  index_ = std::exchange(other.index_, 0);
  id_ = std::exchange(other.id_, 0);
  Release(old);
  return *this;
}

Handle::~Handle() { Release(counter_.load(std::memory_order_acquire)); }

int64_t Handle::UseCount() const {
  Counter* counter = counter_.load(std::memory_order_acquire);
  // Null means this handle is its counter's only user; a fresh default handle reads 1.
  return counter == nullptr ? 1 : counter->uses.load(std::memory_order_acquire);
}

uint64_t HashFnv1a64(uint64_t value) {
  uint64_t hash = 14695981039346656037ull;
  // Bytes are taken lowest first by shifting, so the hash does not depend on the host's byte
  // order.
  for (int byte = 0; byte < 8; ++byte) {
    hash ^= (value >> (8 * byte)) & 0xFF;
    hash *= 1099511628211ull;
  }
  return hash;
}

uint64_t HashHandle(uint64_t index, uint64_t id) {
  uint64_t seed = HashFnv1a64(index) + 0x9e3779b9ull;
  seed ^= HashFnv1a64(id) + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
  return seed;
}

}  // namespace vorn
