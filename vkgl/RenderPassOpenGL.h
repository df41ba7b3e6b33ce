// The frame-graph pass for work drawn with OpenGL: the pass's inputs are copied into shared images (once
// for an input that does not change), handed to OpenGL, drawn from into a shared framebuffer by the derived pass's
// RenderGL, and that framebuffer's image is handed back to Vulkan as the pass's output, read in place by the passes
// that follow (no copy).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/FrameGraphImage.h"
#include "graph/RenderPass.h"
#include "graph/ResourceKeeper.h"
#include "vkgl/VKGLManager.h"

namespace vorn {

class FrameGraph;
class RenderPassRenderer;

struct OpenGLOutputSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Render thread: Setup inside the frame graph's set-up, PreRender, Render and AfterSubmit inside its
// execution, all with the OpenGL context current. The pass lives for the whole run.
class RenderPassOpenGL : public RenderPass {
 public:
  explicit RenderPassOpenGL(VKGLManager& manager) : manager_(manager) {}
  // With the OpenGL context current.
  ~RenderPassOpenGL() override;

  // Adds the pass (which runs Setup at once) and asks for early transitions. True.
  virtual bool AddToFrameGraph(FrameGraph& graph, FrameBlackboard& blackboard);

  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override;
  void PreRender(VulkanCommandBuffer& commandBuffer, FrameBlackboard& blackboard) override;
  void Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) override;
  void AfterSubmit(FrameBlackboard& blackboard) override;
  void AfterFrameSubmit(FrameBlackboard& blackboard) override;

  // This frame's images to convert, in the order RenderGL receives their textures, into a list whose
  // storage the pass keeps from frame to frame.
  virtual void GetInputs(std::vector<FrameGraphImage>& inputs) = 0;
  virtual OpenGLOutputSize GetOutputSize() = 0;
  // Draws into `framebuffer`, bound, cleared to transparent black (whatever scissor test or write masks
  // earlier work left), with the viewport set to this frame's output size. `textures` are the shared copies
  // of the inputs, upright for OpenGL; one it deletes is replaced by a new shared image from the next frame.
  virtual void RenderGL(FrameBlackboard& blackboard, uint32_t textureCount, const uint32_t* textures,
                        uint32_t framebuffer) = 0;

  // Whether this frame's set-up found everything the OpenGL work needs (else it is skipped, warned).
  bool RunsOpenGL() const { return runOpenGL_; }
  // The image this pass draws into in the frame being built, for the passes that read it in the shader
  // read layout; made by Setup, so null before the first AddToFrameGraph and stale once that frame's graph
  // is reset. Its rows run bottom to top, as OpenGL drew them: readers flip it. A frame whose OpenGL work
  // is skipped gets a transparent image instead.
  FrameGraphImage OutputImage() const { return output_; }

 protected:
  VKGLManager& Manager() const { return manager_; }
  // The size this frame's framebuffer was leased with (GetOutputSize at Setup).
  OpenGLOutputSize FrameOutputSize() const { return frameSize_; }

 private:
  // Why this frame's OpenGL work or conversion was skipped; one bit each.
  enum Problem : uint32_t {
    kNoResources = 1u << 0,
    kNoRenderPass = 1u << 1,
    kNoFramebuffer = 1u << 2,
    kNoPipeline = 1u << 3,
    kNotConverted = 1u << 4,
  };
  // Logs the problem unless the previous frame had it too: a failure that lasts is one line, not one a frame.
  void Report(Problem problem);
  // False when the conversion was not submitted (the OpenGL work is then skipped).
  bool ConvertInputs(RenderPassRenderer& renderer);
  // What the readers see when the OpenGL work was skipped after all: transparent black, not stale pixels.
  void ClearOutput(RenderPassRenderer& renderer);
  void RunOpenGL(FrameBlackboard& blackboard, bool converted);
  // An input whose texture RenderGL deleted never comes back from the pool: the next frame gets a new one.
  void DiscardDeletedInputs();
  // The engine image behind an input when its pixels cannot change during the run (an image registered
  // from outside that no pass writes; the caller leaves out OpenGL framebuffers), so its shared copy can be
  // kept from frame to frame; else invalid.
  ImageHandle UnchangingContent(const FrameGraph& graph, FrameGraphImage input) const;

  VKGLManager& manager_;
  std::vector<FrameGraphImage> inputs_;
  FrameGraphImage output_;
  std::vector<VKGLImageLease> imageLeases_;
  // Per input, decided at set-up.
  struct InputPlan {
    OpenGLOutputSize size;
    // What its shared image is to hold a lasting copy of, or invalid.
    ImageHandle content;
    // Another OpenGL pass's framebuffer: copied row for row.
    bool openGLRows = false;
  };
  std::vector<InputPlan> inputPlans_;
  VKGLFBO* framebuffer_ = nullptr;
  VKGLReuseLink framebufferWait_;
  OpenGLOutputSize frameSize_;
  // Links this pass's submission signals; committed when the pass really runs.
  std::vector<VKGLReuseLink> planned_;
  // The framebuffer's link: later passes read its image, so the frame's last submission signals it.
  VKGLReuseLink framebufferLink_;
  std::unique_ptr<VKGLHandoff> handoff_;
  bool runOpenGL_ = false;
  bool warnedDeletedInput_ = false;
  uint32_t problems_ = 0;
  uint32_t lastProblems_ = 0;
  // What the conversion bound, kept until the next Setup (the engine's deferred destruction covers the
  // frames still in flight after that).
  ResourceKeeper keeper_;
  // Reused every frame.
  std::vector<SemaphoreHandle> waitHandles_;
  std::vector<vk::Semaphore> waitSemaphores_;
  std::vector<VKGLReuseLink> consumedLinks_;
  std::vector<uint32_t> textures_;
  std::vector<uint32_t> layouts_;
};

}  // namespace vorn
