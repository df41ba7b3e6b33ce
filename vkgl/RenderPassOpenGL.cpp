// The OpenGL pass: leases and releases in Setup, the conversion into shared images, the OpenGL work
// between the strategy's wait and signal, and the framebuffer handed back to Vulkan as the output.
#include "vkgl/RenderPassOpenGL.h"

#include <GL/glew.h>

#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/SyncManager.h"
#include "engine/managers/TransientAllocator.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/PassBuilder.h"
#include "graph/PassCommandBuffer.h"
#include "graph/RenderPassRenderer.h"
#include "platform/Log.h"
#include "vkgl/GLErrors.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn {

namespace {

using Stage = vk::PipelineStageFlagBits;
using Access = vk::AccessFlagBits;
using Layout = vk::ImageLayout;

constexpr vk::Format kSharedFormat = vk::Format::eR8G8B8A8Unorm;

void Barrier(vk::CommandBuffer commands, vk::Image image, vk::AccessFlags srcAccess, vk::AccessFlags dstAccess,
             Layout from, Layout to, uint32_t srcFamily, uint32_t dstFamily) {
  const vk::ImageMemoryBarrier barrier(
      srcAccess, dstAccess, from, to, srcFamily, dstFamily, image,
      vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, VK_REMAINING_MIP_LEVELS, 0,
                                VK_REMAINING_ARRAY_LAYERS));
  commands.pipelineBarrier(Stage::eAllCommands, Stage::eAllCommands, {}, 0, nullptr, 0, nullptr, 1, &barrier);
}

uint32_t GraphicsFamily(const VulkanDevice& device) { return device.Physical().graphicsFamily.value_or(0); }

// The passthrough copy draws every pixel once, without blending or culling.
RenderState ConversionState() {
  RenderState state;
  state.topology = 3;
  state.cullMode = 0;
  state.blendEnable = 0;
  return state;
}

// The clear before the derived pass draws reaches every pixel whatever earlier OpenGL work (a plugin's)
// left: what it depends on is set for it and put back afterwards, so the state check still sees what was
// left.
class FullClear {
 public:
  FullClear() {
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    discard_ = glIsEnabled(GL_RASTERIZER_DISCARD);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask_);
    if (scissor_) glDisable(GL_SCISSOR_TEST);
    if (discard_) glDisable(GL_RASTERIZER_DISCARD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
  }
  ~FullClear() {
    if (scissor_) glEnable(GL_SCISSOR_TEST);
    if (discard_) glEnable(GL_RASTERIZER_DISCARD);
    glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
    glDepthMask(depthMask_);
  }
  FullClear(const FullClear&) = delete;
  FullClear& operator=(const FullClear&) = delete;

 private:
  GLboolean scissor_ = GL_FALSE;
  GLboolean discard_ = GL_FALSE;
  GLboolean colourMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLboolean depthMask_ = GL_TRUE;
};

}  // namespace

RenderPassOpenGL::~RenderPassOpenGL() = default;

bool RenderPassOpenGL::AddToFrameGraph(FrameGraph& graph, FrameBlackboard& blackboard) {
  (void)blackboard;
  graph.AddPass(*this);
  graph.RequestEarlyTransitions(*this);
  return true;
}

void RenderPassOpenGL::Report(Problem problem) {
  const bool known = (lastProblems_ & problem) != 0 || (problems_ & problem) != 0;
  problems_ |= problem;
  if (known) return;
  switch (problem) {
    case kNoResources:
      VORN_WARN(
          "Skipping vkgl interop pass OpenGL work this frame: a shared image, framebuffer or semaphore could not be "
          "had.");
      break;
    case kNoRenderPass: VORN_ERROR("Skipping vkgl interop pass input conversion: could not find RenderPass."); break;
    case kNoFramebuffer:
      VORN_ERROR("Skipping vkgl interop pass input conversion: could not create framebuffer.");
      break;
    case kNoPipeline: VORN_ERROR("Skipping vkgl interop pass input conversion: could not create pipeline."); break;
    case kNotConverted:
      VORN_WARN("Skipping vkgl interop pass OpenGL work this frame: the input conversion was not submitted.");
      break;
  }
}

ImageHandle RenderPassOpenGL::UnchangingContent(const FrameGraph& graph, FrameGraphImage input) const {
  const FrameGraphImageRecord* record = graph.FindImage(input);
  if (record == nullptr || record->kind != FrameGraphImageRecord::ExternalInput) return {};
  // Nor may a pass before this one in the frame write it.
  for (const PassRecord& pass : graph.Passes()) {
    for (const PassOutput& output : pass.outputs)
      if (output.image == input) return {};
    for (const FrameGraphImage& side : pass.sideOutputs)
      if (side == input) return {};
  }
  return record->externalImage;
}

void RenderPassOpenGL::Setup(PassBuilder& builder, FrameBlackboard& blackboard) {
  (void)blackboard;
  // A frame starts here: what went wrong last frame is remembered only until this one has run.
  lastProblems_ = problems_;
  problems_ = 0;
  GetInputs(inputs_);
  imageLeases_.clear();
  planned_.clear();
  framebufferLink_.reset();
  keeper_.Clear();
  framebuffer_ = nullptr;
  framebufferWait_.reset();
  inputPlans_.clear();
  for (const FrameGraphImage& input : inputs_) {
    builder.AddInput(input, Stage::eFragmentShader, Layout::eShaderReadOnlyOptimal);
    const std::optional<ImageDescription> info = builder.Graph().GetImageInfo(input);
    VORN_EXPECTS(info, "RenderPassOpenGL: an input the frame graph does not know.");
    InputPlan& plan = inputPlans_.emplace_back();
    plan.size = {info->width, info->Height()};
    const FrameGraphImageRecord* record = builder.Graph().FindImage(input);
    // Another OpenGL pass draws into its framebuffer every frame, in OpenGL's rows.
    plan.openGLRows = record != nullptr && record->kind == FrameGraphImageRecord::ExternalInput &&
                      manager_.IsFramebufferImage(record->externalImage);
    if (!plan.openGLRows) plan.content = UnchangingContent(builder.Graph(), input);
  }
  // The inputs whose copies the pool still holds first, so the others do not take those slots.
  imageLeases_.resize(inputs_.size());
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputPlans_[i].content.IsValid())
      imageLeases_[i] =
          manager_.AcquireImage(inputPlans_[i].size.width, inputPlans_[i].size.height, inputPlans_[i].content, true);
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (imageLeases_[i].image == nullptr)
      imageLeases_[i] =
          manager_.AcquireImage(inputPlans_[i].size.width, inputPlans_[i].size.height, inputPlans_[i].content);
  frameSize_ = GetOutputSize();
  VKGLFBOLease framebuffer = manager_.AcquireFBO(frameSize_.width, frameSize_.height);
  framebuffer_ = framebuffer.framebuffer;
  framebufferWait_ = std::move(framebuffer.wait);

  bool complete = framebuffer_ != nullptr;
  for (const VKGLImageLease& lease : imageLeases_) complete = complete && lease.image != nullptr;
  if (complete && !handoff_) handoff_ = manager_.Sync().CreateHandoff();
  runOpenGL_ = complete && handoff_->Prepare(builder);
  output_ = {};
  if (runOpenGL_) {
    // Read where OpenGL drew it. The graph holds it in the shader read layout, which PreRender reaches.
    output_ = builder.Graph().RegisterExternalInput(framebuffer_->Image().Image());
    if (output_.IsNull()) VORN_FATAL("RenderPassOpenGL: the framebuffer's shared image does not resolve.");
    builder.AddSideOutput(output_);
  } else {
    Report(kNoResources);
    // The readers still get an image: transparent, cleared by the graph.
    ImageDescription output;
    output.kind = ImageDescription::Image2D;
    output.width = frameSize_.width;
    output.height = frameSize_.height;
    output.format = VK_FORMAT_R8G8B8A8_UNORM;
    output_ =
        builder.CreateOutput(output, vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f})),
                             Stage::eColorAttachmentOutput, Layout::eColorAttachmentOptimal);
  }

  // From here the pool entries are free for the next taker. Only a pass that runs signals the new links'
  // semaphores; a skipped one leaves them uncommitted, and the next taker waits for what it would have.
  auto release = [&](VKGLReuseLink link) {
    if (!link || !runOpenGL_) return;
    if (link->semaphore.IsValid()) builder.AddSignalSemaphore(link->semaphore);
    planned_.push_back(std::move(link));
  };
  for (VKGLImageLease& lease : imageLeases_)
    if (lease.image != nullptr) release(manager_.ReleaseImage(lease.image, lease.wait));
  if (framebuffer_ == nullptr) return;
  // Its image is read by later passes: the next taker waits for the whole frame.
  framebufferLink_ = manager_.ReleaseFBO(framebuffer_, framebufferWait_);
  if (framebufferLink_ && runOpenGL_ && framebufferLink_->semaphore.IsValid())
    builder.AddFrameEndSignal(framebufferLink_->semaphore);
}

void RenderPassOpenGL::PreRender(VulkanCommandBuffer& commandBuffer, FrameBlackboard& blackboard) {
  (void)blackboard;
  if (!runOpenGL_) return;
  ImageManager& images = manager_.GetEngine().Images();
  const VulkanImage* image = images.GetImage(framebuffer_->Image().Image());
  if (image == nullptr) VORN_FATAL("RenderPassOpenGL: the framebuffer's shared image does not resolve.");
  // Taken back from OpenGL, which drew into it.
  Barrier(commandBuffer.Handle(), image->Handle(), Access::eColorAttachmentWrite, Access::eShaderRead,
          handoff_->OpenGLLayout(Layout::eColorAttachmentOptimal), Layout::eShaderReadOnlyOptimal,
          VK_QUEUE_FAMILY_EXTERNAL, GraphicsFamily(*manager_.GetEngine().Device()));
}

void RenderPassOpenGL::Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) {
  if (!runOpenGL_) return;
  const bool converted = ConvertInputs(renderer);
  RunOpenGL(blackboard, converted);
  if (!converted) ClearOutput(renderer);
}

void RenderPassOpenGL::ClearOutput(RenderPassRenderer& renderer) {
  const VulkanImage* image = manager_.GetEngine().Images().GetImage(framebuffer_->Image().Image());
  if (image == nullptr) VORN_FATAL("RenderPassOpenGL: the framebuffer's shared image does not resolve.");
  const vk::CommandBuffer commands = renderer.CommandBuffer().Handle();
  Barrier(commands, image->Handle(), Access::eShaderRead, Access::eTransferWrite, Layout::eShaderReadOnlyOptimal,
          Layout::eTransferDstOptimal, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
  const vk::ClearColorValue transparent(std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
  const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
  commands.clearColorImage(image->Handle(), Layout::eTransferDstOptimal, &transparent, 1, &range);
  Barrier(commands, image->Handle(), Access::eTransferWrite, Access::eShaderRead, Layout::eTransferDstOptimal,
          Layout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
}

void RenderPassOpenGL::AfterSubmit(FrameBlackboard& blackboard) {
  (void)blackboard;
  // The pass's submission signals these; a pass whose submission failed leaves them uncommitted, and the
  // next takers wait for what it would have waited for.
  for (const VKGLReuseLink& link : planned_) link->committed = true;
  planned_.clear();
}

void RenderPassOpenGL::AfterFrameSubmit(FrameBlackboard& blackboard) {
  (void)blackboard;
  if (framebufferLink_ && runOpenGL_) framebufferLink_->committed = true;
  framebufferLink_.reset();
}

bool RenderPassOpenGL::ConvertInputs(RenderPassRenderer& renderer) {
  const RendererManagers& managers = renderer.Managers();
  TransientAllocator& allocator = renderer.Allocator();
  const VulkanDevice& device = renderer.Device();
  const uint32_t graphics = GraphicsFamily(device);
  VulkanCommandBuffer* commands = allocator.AllocateCommandBuffer();
  if (commands == nullptr || !commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) return false;
  const vk::CommandBuffer handle = commands->Handle();

  for (size_t i = 0; i < inputs_.size(); ++i) {
    // Its shared image still holds this very input, handed to OpenGL in an earlier frame.
    if (imageLeases_[i].holdsContent) continue;
    const VulkanImage* source = managers.images->GetImage(renderer.GetInputImage(inputs_[i]));
    const VulkanImage* target = managers.images->GetImage(imageLeases_[i].image->Image());
    if (source == nullptr || target == nullptr)
      VORN_FATAL("RenderPassOpenGL: an input or its shared image is missing.");
    Barrier(handle, target->Handle(), {}, Access::eColorAttachmentWrite, Layout::eUndefined,
            Layout::eColorAttachmentOptimal, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
    [&] {
      FramebufferDescription framebuffer;
      framebuffer.width = target->Description().width;
      framebuffer.height = target->Description().Height();
      framebuffer.renderPass.colour.push_back(
          AttachmentDescription{kSharedFormat, Layout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear});
      framebuffer.colourViews.push_back(target->View());
      const VulkanRenderPass* renderPass = managers.pipelines->GetRenderPass(framebuffer.renderPass);
      if (renderPass == nullptr) {
        Report(kNoRenderPass);
        return;
      }
      const VulkanFramebuffer* destination = allocator.GetFramebuffer(framebuffer);
      if (destination == nullptr) {
        Report(kNoFramebuffer);
        return;
      }
      PassCommandBuffer pass(*commands);
      pass.BeginRenderPass(*renderPass, *destination, {vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{}))});
      const InputImageMap noInputs;
      RenderPassRenderer copy(device, pass, managers, allocator, noInputs, keeper_, 1.0f);
      // Another OpenGL pass's output already has OpenGL's rows.
      const ProgramHandle& program =
          inputPlans_[i].openGLRows ? manager_.GetStraightCopyProgram() : manager_.GetPassthroughProgram();
      if (!copy.SetupPipeline(program, {}, ConversionState())) {
        Report(kNoPipeline);
      } else {
        UniformSetDescription uniforms;
        uniforms.sets[0][0].kind = UniformBinding::Image;
        uniforms.sets[0][0].image = renderer.GetInputImage(inputs_[i]);
        uniforms.sets[0][0].sampler = SamplerConfig{};
        if (copy.BindUniforms(uniforms)) handle.draw(6, 1, 0, 0);
      }
      pass.EndRenderPass();
    }();
    // Handed to OpenGL, which samples it.
    Barrier(handle, target->Handle(), Access::eColorAttachmentWrite, {}, Layout::eColorAttachmentOptimal,
            handoff_->OpenGLLayout(Layout::eShaderReadOnlyOptimal), graphics, VK_QUEUE_FAMILY_EXTERNAL);
  }
  const VulkanImage* framebufferImage = managers.images->GetImage(framebuffer_->Image().Image());
  if (framebufferImage == nullptr) VORN_FATAL("RenderPassOpenGL: the framebuffer's shared image does not resolve.");
  // Its old contents are not needed: OpenGL clears it first.
  Barrier(handle, framebufferImage->Handle(), {}, {}, Layout::eUndefined,
          handoff_->OpenGLLayout(Layout::eColorAttachmentOptimal), graphics, VK_QUEUE_FAMILY_EXTERNAL);
  if (!commands->End()) return false;

  waitHandles_.clear();
  consumedLinks_.clear();
  for (const VKGLImageLease& lease : imageLeases_) VKGLManager::CollectWaits(lease.wait, waitHandles_, &consumedLinks_);
  VKGLManager::CollectWaits(framebufferWait_, waitHandles_, &consumedLinks_);
  std::vector<vk::Semaphore>& waits = waitSemaphores_;
  waits.clear();
  for (const SemaphoreHandle& wait : waitHandles_)
    if (const VulkanSemaphore* semaphore = managers.sync->GetSemaphore(wait)) waits.push_back(semaphore->Handle());
  VulkanQueue* queue = device.Queue(graphics);
  if (queue == nullptr || !allocator.FlushStreams()) return false;
  if (!handoff_->SubmitConversion(*queue, *commands, waits)) return false;
  manager_.WaitsSubmitted(consumedLinks_);
  for (size_t i = 0; i < inputs_.size(); ++i)
    if (inputPlans_[i].content.IsValid() && !imageLeases_[i].holdsContent)
      manager_.NoteContent(imageLeases_[i].image, inputPlans_[i].content);
  return true;
}

void RenderPassOpenGL::DiscardDeletedInputs() {
  for (const VKGLImageLease& lease : imageLeases_) {
    if (glIsTexture(lease.image->Texture()) != GL_FALSE) continue;
    if (!warnedDeletedInput_) {
      VORN_WARN(
          "An OpenGL pass deleted an input texture it was given; its shared image is replaced from the "
          "next frame.");
      warnedDeletedInput_ = true;
    }
    lease.image->DisownTexture();
    manager_.DiscardImage(lease.image);
  }
}

void RenderPassOpenGL::RunOpenGL(FrameBlackboard& blackboard, bool converted) {
  const VKGLImage& image = framebuffer_->Image();
  textures_.assign(1, image.Texture());
  layouts_.assign(1, GL_LAYOUT_COLOR_ATTACHMENT_EXT);
  if (converted) {
    // The inputs too: OpenGL must not sample one before its conversion and layout change are visible.
    for (const VKGLImageLease& lease : imageLeases_) {
      textures_.push_back(lease.image->Texture());
      layouts_.push_back(GL_LAYOUT_SHADER_READ_ONLY_EXT);
    }
    handoff_->WaitInOpenGL(textures_, layouts_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_->Framebuffer());
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    {
      const FullClear state;
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glViewport(0, 0, static_cast<GLsizei>(image.Width()), static_cast<GLsizei>(image.Height()));
    // What went wrong before the derived pass draws is not its fault (the state guard reads the flag).
    GLErrors::Drain();
    RenderGL(blackboard, static_cast<uint32_t>(textures_.size() - 1), textures_.data() + 1,
             framebuffer_->Framebuffer());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DiscardDeletedInputs();
  } else {
    Report(kNotConverted);
  }
  // Always: the pass's own submission waits for this.
  handoff_->SignalFromOpenGL(std::span<const uint32_t>(textures_.data(), 1),
                             std::span<const uint32_t>(layouts_.data(), 1));
}

}  // namespace vorn
