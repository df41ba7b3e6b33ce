// A device under the validation referee with the engine's garbage-bin list, and helpers for manager tests.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "vulkan/handles/GarbageBins.h"
#include "vulkan/handles/HandleTable.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {

class ManagerFixture : public VulkanFixture {
 protected:
  // Managers are destroyed before the device goes.
  void TearDown() override {
    DestroyManagers();
    VulkanFixture::TearDown();
  }
  virtual void DestroyManagers() {}

  size_t RetryWarnings() const {
    size_t count = 0;
    for (const std::string& message : log_.Messages(LogWarning))
      if (message == "Allocation failed, retrying after memory reclamation step.") ++count;
    return count;
  }

  GarbageBins bins_;
};

// A handle with the given slot and generation that is no copy of the manager's: how a holder of an old
// handle sees the slot after it was reused.
template <typename H>
H HandleLike(uint64_t index, uint64_t id) {
  HandleTable<int, H> scratch;
  std::vector<H> held;
  for (uint64_t i = 0; i <= index; ++i) held.push_back(scratch.Insert(std::make_unique<int>()));
  H handle = held[index];
  held.clear();
  while (handle.Id() < id) {
    scratch.Erase(handle);
    handle = scratch.Insert(std::make_unique<int>());
  }
  return handle;
}

// Fails the first `failures` calls, then makes objects the usual way. Upload threads call it at once.
struct FailingMaker {
  FailingMaker(int failing = 0) : failures(failing) {}
  FailingMaker& operator=(const FailingMaker& other) {
    failures = other.failures.load();
    calls = other.calls.load();
    return *this;
  }

  std::atomic<int> failures;
  std::atomic<int> calls = 0;
  bool Fail() { return calls++ < failures; }
};

}  // namespace vorn
