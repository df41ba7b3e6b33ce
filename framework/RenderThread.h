// The thread "RenderThread": sets the frame time and asks the engine for one frame after another, and as
// the engine's strategy forwards to the application, adding the statistics overlay when it is on.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/engine/GraphicsEngine.h"
#include "framework/EngineStatsOverlay.h"
#include "threading/Thread.h"

namespace vorn {

class Example;

class RenderThread : public Thread, public RenderStrategy {
 public:
  // How long the loop waits when no output gave a target (a minimised window), instead of spinning.
  static constexpr uint32_t kNoTargetWaitMs = 10;

  RenderThread(GraphicsEngine& engine, Example& example);
  // Stops the thread (without a time limit) before the members it uses go.
  ~RenderThread() override;

  // Any thread; a frame may still see the old value.
  void SetOverlayVisible(bool visible) { overlayVisible_.store(visible, std::memory_order_relaxed); }
  // Main thread (the key handler is the only writer).
  void ToggleOverlay() { SetOverlayVisible(!IsOverlayVisible()); }
  bool IsOverlayVisible() const { return overlayVisible_.load(std::memory_order_relaxed); }
  // Frames the engine built and presented since the thread started. Any thread.
  uint64_t FramesRendered() const { return framesRendered_.load(std::memory_order_relaxed); }
  // Turns of the loop that found no target and waited. Any thread.
  uint64_t IdleWaits() const { return idleWaits_.load(std::memory_order_relaxed); }

  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override;
  void BeforeExecution(FrameBlackboard& blackboard) override;
  void AfterExecution(FrameBlackboard& blackboard) override;

 protected:
  void Run() override;

 private:
  GraphicsEngine& engine_;
  Example& example_;
  EngineStatsOverlay overlay_;
  std::atomic<bool> overlayVisible_{false};
  // Set by Build: the engine only builds a frame that has a target.
  bool built_ = false;
  std::atomic<uint64_t> framesRendered_{0};
  std::atomic<uint64_t> idleWaits_{0};
};

}  // namespace vorn
