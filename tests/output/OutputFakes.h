// Stand-ins for outputs and swapchains, so the manager's and display output's logic runs without a
// window or a surface.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "output/GfxOutput.h"
#include "output/GfxOutputCreateInfo.h"
#include "output/GfxSwapchain.h"

namespace vorn {

// Counts what happened to an output, and outlives it.
struct FakeOutputRecord {
  std::atomic<int> acquired{0};
  std::atomic<int> presented{0};
  std::atomic<int> withdrawn{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> afterAcquire{0};
};

class FakeOutput : public GfxOutput {
 public:
  explicit FakeOutput(FakeOutputRecord& record) : record_(record) {}
  ~FakeOutput() override { ++record_.destroyed; }
  GfxOutputTarget AcquireTarget() override {
    ++record_.acquired;
    GfxOutputTarget target;
    target.valid = valid;
    return target;
  }
  void Present() override { ++record_.presented; }
  void Withdraw() override { ++record_.withdrawn; }
  uint16_t GetWidth() const override { return 64; }
  uint16_t GetHeight() const override { return 32; }
  void AfterAcquire() override { ++record_.afterAcquire; }

  bool valid = true;

 private:
  FakeOutputRecord& record_;
};

class FakeOutputCreateInfo : public GfxOutputCreateInfo {
 public:
  explicit FakeOutputCreateInfo(FakeOutputRecord& record, bool fails = false) : record_(record), fails_(fails) {}
  std::unique_ptr<GfxOutput> CreateOutput(VulkanDevice&) override {
    if (fails_) return nullptr;
    return std::make_unique<FakeOutput>(record_);
  }

 private:
  FakeOutputRecord& record_;
  bool fails_;
};

// Shared by the test and the swapchains it hands out: how acquisition goes, and what was asked.
struct FakeSwapchainControl {
  std::atomic<bool> createSucceeds{true};
  std::atomic<bool> acquireSucceeds{true};
  // While set, acquisition reports that no image came free yet (acquireSucceeds is not asked).
  std::atomic<bool> acquireNotYet{false};
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> acquires{0};
  std::atomic<int> presents{0};
};

class FakeSwapchain : public GfxSwapchain {
 public:
  explicit FakeSwapchain(FakeSwapchainControl& control) : control_(control) { ++control_.created; }
  ~FakeSwapchain() override { ++control_.destroyed; }
  SwapchainAcquire Acquire(VulkanImage*& image, VulkanSemaphore*& renderDone) override {
    ++control_.acquires;
    image = nullptr;
    renderDone = nullptr;
    if (control_.acquireNotYet.load()) return SwapchainAcquire::NotYet;
    return control_.acquireSucceeds.load() ? SwapchainAcquire::Acquired : SwapchainAcquire::Lost;
  }
  bool Present() override {
    ++control_.presents;
    return true;
  }
  uint32_t PresentFamily() const override { return 0; }

 private:
  FakeSwapchainControl& control_;
};

}  // namespace vorn
