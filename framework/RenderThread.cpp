// The render loop: no pacing of its own while there is a target (the GPU and presentation pace it); a
// short interruptible wait per turn while there is none.
#include "framework/RenderThread.h"

#include <optional>

#include "framework/Example.h"
#include "threading/ProgramClock.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"

namespace vorn {

RenderThread::RenderThread(GraphicsEngine& engine, Example& example)
    : Thread("RenderThread"), engine_(engine), example_(example), overlay_(engine) {}

RenderThread::~RenderThread() { Stop(Infinite); }

void RenderThread::Run() {
  const int64_t start = ProgramClock::NowNs();
  int64_t previous = start;
  while (!IsStopRequested()) {
    const int64_t now = ProgramClock::NowNs();
    example_.SetTime(static_cast<float>(static_cast<double>(now - start) / 1e9),
                     static_cast<float>(static_cast<double>(now - previous) / 1e9));
    built_ = false;
    if (engine_.RenderFrame(*this)) framesRendered_.fetch_add(1, std::memory_order_relaxed);
    previous = now;
    // Without a target the engine returns at once having reset a frame context and collected: waiting
    // here keeps a minimised window from spinning a core. Stop wakes the wait.
    if (!built_) {
      idleWaits_.fetch_add(1, std::memory_order_relaxed);
      WaitForWake(kNoTargetWaitMs);
    }
  }
}

void RenderThread::Build(FrameGraph& graph, FrameBlackboard& blackboard) {
  built_ = true;
  example_.Build(graph, blackboard);
  if (!IsOverlayVisible()) return;
  const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
  if (setup && setup->count > 0) graph.AddPass(overlay_);
}

void RenderThread::BeforeExecution(FrameBlackboard& blackboard) { example_.BeforeExecution(blackboard); }

void RenderThread::AfterExecution(FrameBlackboard& blackboard) { example_.AfterExecution(blackboard); }

}  // namespace vorn
