// What the OpenGL benchmarks stand on: an OpenGL context, an engine with one output (offscreen, or a window
// when asked) and the interop manager; a pass copying the latest published image into the output, a timer
// for an OpenGL pass and a strategy running one such pass; and the hand-written interop loop the whole path
// is measured against.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/BenchClock.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphImage.h"
#include "graph/RenderPass.h"

namespace vorn {

class OpenGLContext;
class VKGLManager;

namespace bench {

struct InteropWorld {
  std::unique_ptr<OpenGLContext> context;
  std::unique_ptr<GraphicsEngine> engine;
  std::unique_ptr<VKGLManager> manager;

  InteropWorld();
  // Tears down with the context current; a world with more members makes it current before releasing them.
  ~InteropWorld();
  InteropWorld(const InteropWorld&) = delete;
  InteropWorld& operator=(const InteropWorld&) = delete;

  // Null on success, else why not. Info and warnings are silenced.
  const char* Make(uint32_t width, uint32_t height, bool window = false);
  void MakeCurrent();
};

// Copies the image it was given into the first output, blended or not.
class CopyPass : public RenderPass {
 public:
  explicit CopyPass(bool blend = true) : blend_(blend) {}
  // The image the next Setup reads; `bottomUp` for an OpenGL pass's output, shown upright.
  void SetSource(FrameGraphImage source, bool bottomUp = false) {
    source_ = source;
    bottomUp_ = bottomUp;
  }
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override;
  void Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) override;

 private:
  bool blend_;
  FrameGraphImage source_;
  bool bottomUp_ = false;
};

// An OpenGL pass that adds up its RenderGL time on this thread's CPU clock, as the frame graph calls it.
template <typename Pass>
class TimedRenderGL : public Pass {
 public:
  using Pass::Pass;
  void RenderGL(FrameBlackboard& blackboard, uint32_t count, const uint32_t* textures, uint32_t framebuffer) override {
    const double start = ThreadCpuSeconds();
    Pass::RenderGL(blackboard, count, textures, framebuffer);
    renderGLSeconds += ThreadCpuSeconds() - start;
  }
  double renderGLSeconds = 0.0;
};

// Frames of one OpenGL pass copied into the output, so the pass is not culled.
template <typename Pass>
class PassThenCopy : public RenderStrategy {
 public:
  explicit PassThenCopy(Pass& pass) : pass_(pass) {}
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override {
    pass_.AddToFrameGraph(graph, blackboard);
    copy_.SetSource(pass_.OutputImage(), true);
    graph.AddPass(copy_);
  }

 private:
  Pass& pass_;
  CopyPass copy_;
};

// The interop work written out by hand: OpenGL draws a full-screen gradient into one shared framebuffer
// and waits, then Vulkan samples it into a target with one command buffer recorded once.
class HandLoop {
 public:
  HandLoop();
  ~HandLoop();
  // Null on success, else why not. The world's context must be current.
  const char* Make(InteropWorld& world, uint32_t width, uint32_t height);
  bool Frame();

 private:
  struct Objects;
  std::unique_ptr<Objects> objects_;
};

// The same work shown in a window, written out by hand: OpenGL draws the gradient into one shared framebuffer
// and waits, Vulkan samples it into the acquired swapchain image, and the image is presented. The world must
// have been made with a window.
class PresentingHandLoop {
 public:
  PresentingHandLoop();
  ~PresentingHandLoop();
  // Null on success, else why not. The world's context must be current.
  const char* Make(InteropWorld& world, uint32_t width, uint32_t height);
  // False when the frame failed; a frame without an image (the window not ready) is tried again.
  bool Frame();

 private:
  struct Objects;
  std::unique_ptr<Objects> objects_;
};

// Frames per second of the hand loop at the size, in a world of its own: the yardstick a benchmark in
// another process can divide by. Nothing when it cannot run; `why` says why.
std::optional<double> HandLoopFps(uint32_t width, uint32_t height, int frames, std::string* why);
// The same for the presenting hand loop, in a window of its own of that size.
std::optional<double> PresentingHandLoopFps(uint32_t width, uint32_t height, int frames, std::string* why);

}  // namespace bench
}  // namespace vorn
