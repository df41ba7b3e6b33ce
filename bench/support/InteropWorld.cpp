// The OpenGL benchmarks' shared world, copy pass and hand-written interop loop.
#include "bench/support/InteropWorld.h"

#include <GL/glew.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/managers/BufferManager.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/TransientAllocator.h"
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderProgram.h"
#include "framework/DrawContext2D.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "graph/PassCommandBuffer.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputRequirements.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "platform/Log.h"
#include "threading/MainThread.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSampler.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn::bench {

InteropWorld::InteropWorld() = default;

// The context is made current before anything is reset, so OpenGL objects released while the
// manager and engine are torn down go to a current context. Resetting runs in reverse order of
// creation: the manager is built on the engine, the engine after the context.
InteropWorld::~InteropWorld() {
  MakeCurrent();
  manager.reset();
  engine.reset();
  context.reset();
}

// Switches only when another context, or none, is current.
void InteropWorld::MakeCurrent() {
  if (context && !context->IsCurrent()) context->MakeCurrent();
}

// Returns null on success, otherwise a fixed reason string. On failure the members made so far
// stay set and the destructor frees them. A window world needs DISPLAY; an offscreen one runs
// without it.
const char* InteropWorld::Make(uint32_t width, uint32_t height, bool window) {
  MainThread::Get();
  Logger::Get().SetDisabled(LogInfo | LogWarning);
  context = CreateOpenGLContext();
  if (!context || !context->MakeCurrent()) return "no OpenGL context";
  ApplicationIdentity identity;
  identity.organisation = "vavaro";
  identity.applicationName = "KavrinBench";
  InstanceRequirements instanceRequirements;
  DeviceRequirements deviceRequirements;
  if (window) {
    if (!std::getenv("DISPLAY")) return "DISPLAY is not set";
    if (!GfxOutputRequirements::AddInstanceExtensions(instanceRequirements)) return "no window system";
    GfxOutputRequirements::AddDeviceExtensions(deviceRequirements);
  }
  engine = GraphicsEngine::Create(identity, instanceRequirements, deviceRequirements);
  if (!engine) return "no engine";
  // Adds the embedded shader bin to the engine's shader manager, which later resolves the
  // passthrough program.
  engine->Shaders().AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
  GfxOutputManager& outputs = engine->Outputs();
  if (window) {
    const GfxOutputTypeHandle type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());
    auto infos = outputs.EnumerateCreateInfos(type);
    auto* info = infos.empty() ? nullptr : dynamic_cast<GfxOutputCreateInfoDisplay*>(infos[0].get());
    if (info == nullptr) return "no display";
    info->title = "Interop benchmark";
    info->rect = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    info->framed = 1;
    // Neither flag set: the pair the present benchmark labels "Immediate".
    info->vsync = 0;
    info->noTearing = 0;
    if (!outputs.CreateOutput(*info).IsValid()) return "no window output";
  } else {
    // The offscreen type is given the size itself; its create info is used unchanged.
    const GfxOutputTypeHandle type =
        outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(width, height));
    auto infos = outputs.EnumerateCreateInfos(type);
    if (infos.empty() || !outputs.CreateOutput(*infos[0]).IsValid()) return "no offscreen output";
  }
  // Made last, since it is built from the engine with its outputs in place.
  manager = VKGLManager::Create(*engine);
  if (!manager) return "no interop manager";
  return nullptr;
}

// Reads source_ in the fragment shader and writes the first output entry's image, cleared to zero
// before drawing.
void CopyPass::Setup(PassBuilder& builder, FrameBlackboard& blackboard) {
  builder.AddInput(source_, vk::PipelineStageFlagBits::eFragmentShader, vk::ImageLayout::eShaderReadOnlyOptimal);
  builder.AddOutput(blackboard.Get<OutputSetup>()->entries[0].image,
                    vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{})),
                    vk::PipelineStageFlagBits::eColorAttachmentOutput);
}

// Draws over all of clip space, -1 to 1. bottomUp_ starts at y = 1 with height -2, turning the
// image upside down; with blend_ false the source replaces the cleared target instead of blending
// over it.
void CopyPass::Render(RenderPassRenderer& renderer, FrameBlackboard&) {
  DrawContext2D draw(renderer);
  if (!blend_) draw.imageBlendMode = BlendOff;
  if (bottomUp_) {
    draw.DrawImage(renderer.GetInputImage(source_), -1.0f, 1.0f, 2.0f, -2.0f);
  } else {
    draw.DrawImage(renderer.GetInputImage(source_), -1.0f, -1.0f, 2.0f, 2.0f);
  }
}

namespace {

// The gradient plugin's own shader, drawn the way the plugin draws it.
const char* const kVertex = R"(#version 410 core
out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
// triangle(x) rises from 0 at x = 0 to 1 at x = 0.5 and falls back to 0 at x = 1. With phase 0 and
// uv.x = 1, triangle(0.5) = 1 gives the second colour alone.
const char* const kFragment = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform float phase;
float triangle(float x) { return 1.0 - abs(2.0 * fract(x) - 1.0); }
void main() { colour = mix(vec4(1.0, 0.5, 0.0, 1.0), vec4(0.0, 0.4, 1.0, 1.0), triangle(uv.x * 0.5 + phase)); }
)";

// Returns 0 when linking fails; a shader that did not compile also makes the link fail, so one
// check covers both. Shaders are deleted after attaching and are freed with the program.
GLuint BuildProgram() {
  auto compile = [](GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertex), fragment = compile(GL_FRAGMENT_SHADER, kFragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked ? program : 0;
}

// The gradient drawn the way the plugin draws it, into a framebuffer, and finished; the context current.
struct Gradient {
  // Needs the context that made them to be current; deletes only objects that were created.
  ~Gradient() {
    if (program) glDeleteProgram(program);
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
  }
  bool Make() {
    program = BuildProgram();
    if (!program) return false;
    // -1 when the uniform is not found; OpenGL ignores glUniform1f on location -1.
    phase = glGetUniformLocation(program, "phase");
    glGenVertexArrays(1, &vertexArray);
    return true;
  }
  void Draw(GLuint framebuffer, uint32_t width, uint32_t height) {
    GLint previous = 0;
    // The caller's draw framebuffer binding is saved here and restored after drawing, so drawing
    // leaves it unchanged.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glUseProgram(program);
    // Advances 0.01 per call so each frame differs; triangle has period 1, so the phase reaches 1
    // after 100 frames.
    glUniform1f(phase, phaseValue += 0.01f);
    glBindVertexArray(vertexArray);
    // Three vertices from gl_VertexID alone: ids 0, 1, 2 give corners (0,0), (2,0), (0,2), i.e.
    // positions (-1,-1), (3,-1), (-1,3), one triangle covering the whole viewport.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    // No semaphore is shared with Vulkan, so this wait is the only thing ordering OpenGL's draw
    // before Vulkan's read of the shared image.
    glFinish();
  }

  GLuint program = 0;
  GLuint vertexArray = 0;
  GLint phase = -1;
  float phaseValue = 0.0f;
};

// Frames per second of a hand loop at the size, in a world of its own, after 30 frames of warm-up.
template <typename Loop>
std::optional<double> LoopFps(uint32_t width, uint32_t height, int frames, bool window, std::string* why) {
  // Stores the reason when why is given and yields no value.
  auto fail = [&](const char* reason) -> std::optional<double> {
    if (why) *why = reason;
    return std::nullopt;
  };
  InteropWorld world;
  if (const char* reason = world.Make(width, height, window)) return fail(reason);
  Loop hand;  // after the world, so it goes first
  if (const char* reason = hand.Make(world, width, height)) return fail(reason);
  // 30 unmeasured frames before the clock starts.
  for (int warm = 0; warm < 30; ++warm)
    if (!hand.Frame()) return fail("hand frame failed");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i)
    if (!hand.Frame()) return fail("hand frame failed");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 300 frames in 2.5 s gives 120.
  return static_cast<double>(frames) / seconds;
}

}  // namespace

struct HandLoop::Objects {
  // Resets, submits and waits on one fence, so each submission has finished on the device before
  // this returns; false on any failing step.
  bool Submit(const VulkanCommandBuffer& commands) {
    const vk::CommandBuffer handle = commands.Handle();
    return fence->Reset() && queue->Submit(vk::SubmitInfo(0, nullptr, nullptr, 1, &handle), fence.get()) &&
           fence->Wait();
  }

  uint32_t width = 0;
  uint32_t height = 0;
  Gradient gradient;
  // Belongs to the interop manager.
  VKGLFBO* framebuffer = nullptr;
  std::unique_ptr<VulkanImage> target;
  std::unique_ptr<TransientAllocator> allocator;
  std::unique_ptr<VulkanFence> fence;
  VulkanQueue* queue = nullptr;
  VulkanCommandBuffer* commands = nullptr;
};

HandLoop::HandLoop() = default;
HandLoop::~HandLoop() = default;

// Records one command buffer here that every Frame resubmits unchanged; returns null or a reason
// like InteropWorld::Make.
const char* HandLoop::Make(InteropWorld& world, uint32_t width, uint32_t height) {
  objects_ = std::make_unique<Objects>();
  Objects& o = *objects_;
  GraphicsEngine& engine = *world.engine;
  VulkanDevice& device = *engine.Device();
  o.width = width;
  o.height = height;
  if (!o.gradient.Make()) return "hand loop shader";
  o.framebuffer = world.manager->AcquireFBO(width, height).framebuffer;  // kept: never released
  if (o.framebuffer == nullptr) return "hand loop framebuffer";
  ImageDescription description;
  description.width = width;
  description.height = height;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  o.target = VulkanImage::Create(device, description);
  o.allocator = std::make_unique<TransientAllocator>(device, engine.Buffers(), engine.Pipelines());
  o.fence = VulkanFence::Create(device);
  // Falls back to queue family 0 when no graphics family is recorded.
  o.queue = device.Queue(device.Physical().graphicsFamily.value_or(0));
  if (!o.target || !o.fence || !o.queue) return "hand loop objects";

  FramebufferDescription framebuffer;
  framebuffer.width = width;
  framebuffer.height = height;
  framebuffer.renderPass.colour.push_back(
      {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear});
  framebuffer.colourViews.push_back(o.target->View());
  const VulkanRenderPass* renderPass = engine.Pipelines().GetRenderPass(framebuffer.renderPass);
  const VulkanFramebuffer* target = o.allocator->GetFramebuffer(framebuffer);
  GraphicsPipelineDescription pipelineDescription;
  pipelineDescription.renderPass = framebuffer.renderPass;
  pipelineDescription.program = world.manager->GetPassthroughProgram();
  const VulkanPipeline* pipeline = engine.Pipelines().GetGraphicsPipeline(pipelineDescription);
  const ShaderProgram* program = engine.Shaders().GetProgramObject(world.manager->GetPassthroughProgram());
  if (!renderPass || !target || !pipeline || !program || program->SetLayouts().empty()) return "hand loop pipeline";
  // Binds the shared image with a default sampler at binding 0 of the passthrough program's first
  // set.
  const vk::DescriptorSet set = o.allocator->AllocateDescriptorSet(program->SetLayouts()[0]);
  const VulkanImage* shared = engine.Images().GetImage(o.framebuffer->Image().Image());
  const vk::DescriptorImageInfo imageInfo(engine.Images().GetSampler(SamplerConfig{}).Handle(), shared->View(),
                                          vk::ImageLayout::eShaderReadOnlyOptimal);
  const vk::WriteDescriptorSet write(set, 0, 0, 1, vk::DescriptorType::eCombinedImageSampler, &imageInfo);
  device.Handle().updateDescriptorSets(1, &write, 0, nullptr);

  const uint32_t graphics = o.queue->FamilyIndex();
  auto barrier = [](vk::CommandBuffer commands, vk::Image image, vk::AccessFlags src, vk::AccessFlags dst,
                    vk::ImageLayout from, vk::ImageLayout to, uint32_t srcFamily, uint32_t dstFamily) {
    const vk::ImageMemoryBarrier b(src, dst, from, to, srcFamily, dstFamily, image,
                                   vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eAllCommands, {}, 0,
                             nullptr, 0, nullptr, 1, &b);
  };
  // Once: the shared image starts out released to OpenGL.
  VulkanCommandBuffer* start = o.allocator->AllocateCommandBuffer();
  o.commands = o.allocator->AllocateCommandBuffer();
  if (!start || !o.commands || !start->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) return "commands";
  // From undefined, released to the external family in ColorAttachmentOptimal, the layout the
  // recorded acquire below expects on the first frame.
  barrier(start->Handle(), shared->Handle(), {}, {}, vk::ImageLayout::eUndefined,
          vk::ImageLayout::eColorAttachmentOptimal, graphics, VK_QUEUE_FAMILY_EXTERNAL);
  if (!start->End() || !o.Submit(*start)) return "commands";

  if (!o.commands->Begin({})) return "commands";
  const vk::CommandBuffer handle = o.commands->Handle();
  // Takes the shared image back from OpenGL into shader-read layout.
  barrier(handle, shared->Handle(), vk::AccessFlagBits::eColorAttachmentWrite, vk::AccessFlagBits::eShaderRead,
          vk::ImageLayout::eColorAttachmentOptimal, vk::ImageLayout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_EXTERNAL,
          graphics);
  // Undefined drops the old contents; the render pass clears the target anyway.
  barrier(handle, o.target->Handle(), {}, vk::AccessFlagBits::eColorAttachmentWrite, vk::ImageLayout::eUndefined,
          vk::ImageLayout::eColorAttachmentOptimal, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
  PassCommandBuffer pass(*o.commands);
  pass.BeginRenderPass(*renderPass, *target, {vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{}))});
  pass.BindPipeline(*pipeline);
  handle.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline->Layout(), 0, 1, &set, 0, nullptr);
  // No vertex buffer is bound for these six vertices.
  handle.draw(6, 1, 0, 0);
  pass.EndRenderPass();
  // Released again in the same layout the acquire at the start expects, so the recorded buffer can
  // be replayed frame after frame.
  barrier(handle, shared->Handle(), vk::AccessFlagBits::eShaderRead, {}, vk::ImageLayout::eShaderReadOnlyOptimal,
          vk::ImageLayout::eColorAttachmentOptimal, graphics, VK_QUEUE_FAMILY_EXTERNAL);
  if (!o.commands->End()) return "commands";
  return nullptr;
}

// Draws with OpenGL, then submits and waits, so OpenGL and Vulkan work never overlap.
bool HandLoop::Frame() {
  Objects& o = *objects_;
  o.gradient.Draw(o.framebuffer->Framebuffer(), o.width, o.height);
  return o.Submit(*o.commands);
}

struct PresentingHandLoop::Objects {
  // A fence never submitted would never signal.
  ~Objects() {
    // Waiting in the body holds back the destruction of the allocator and fence members until the
    // last submission has finished.
    if (fence && submitted) fence->Wait();
  }

  InteropWorld* world = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  Gradient gradient;
  VKGLFBO* framebuffer = nullptr;
  const VulkanImage* shared = nullptr;
  std::unique_ptr<TransientAllocator> allocator;
  std::unique_ptr<VulkanFence> fence;
  // True from a successful submit until the next Frame's wait.
  bool submitted = false;
  VulkanQueue* queue = nullptr;
  // Kept between frames so the vector's storage is reused.
  std::vector<GfxAcquiredTarget> targets;
};

PresentingHandLoop::PresentingHandLoop() = default;
PresentingHandLoop::~PresentingHandLoop() = default;

// Records nothing ahead: the swapchain image differs each frame, so Frame records its commands
// anew.
const char* PresentingHandLoop::Make(InteropWorld& world, uint32_t width, uint32_t height) {
  objects_ = std::make_unique<Objects>();
  Objects& o = *objects_;
  GraphicsEngine& engine = *world.engine;
  VulkanDevice& device = *engine.Device();
  o.world = &world;
  o.width = width;
  o.height = height;
  if (!o.gradient.Make()) return "hand loop shader";
  o.framebuffer = world.manager->AcquireFBO(width, height).framebuffer;  // kept: never released
  if (o.framebuffer == nullptr) return "hand loop framebuffer";
  o.shared = engine.Images().GetImage(o.framebuffer->Image().Image());
  o.allocator = std::make_unique<TransientAllocator>(device, engine.Buffers(), engine.Pipelines());
  o.fence = VulkanFence::Create(device);
  o.queue = device.Queue(device.Physical().graphicsFamily.value_or(0));
  if (!o.shared || !o.fence || !o.queue) return "hand loop objects";
  return nullptr;
}

bool PresentingHandLoop::Frame() {
  Objects& o = *objects_;
  GraphicsEngine& engine = *o.world->engine;
  const VulkanDevice& device = *engine.Device();
  // The one shared framebuffer is drawn again only once Vulkan has read the last frame from it.
  if (o.submitted && !o.fence->Wait()) return false;
  o.submitted = false;
  o.gradient.Draw(o.framebuffer->Framebuffer(), o.width, o.height);

  GfxOutputManager& outputs = engine.Outputs();
  // Up to 100 tries, 1 ms apart; between tries the empty list is handed back through
  // PresentTargets before acquiring again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    outputs.AcquireTargets(o.targets);
    if (!o.targets.empty()) break;
    outputs.PresentTargets(o.targets);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (o.targets.empty()) return false;
  const GfxOutputTarget& target = o.targets[0].target;

  // Reuses last frame's command buffer, descriptor set and framebuffer memory; this relies on the
  // fence wait above.
  o.allocator->Reset();
  FramebufferDescription framebuffer;
  // Size and format come from the acquired image, not from width and height.
  framebuffer.width = target.image->Description().width;
  framebuffer.height = target.image->Description().Height();
  const vk::Format format = static_cast<vk::Format>(target.image->Description().format);
  framebuffer.renderPass.colour.push_back(
      {format, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear});
  framebuffer.colourViews.push_back(target.image->View());
  const VulkanRenderPass* renderPass = engine.Pipelines().GetRenderPass(framebuffer.renderPass);
  const VulkanFramebuffer* destination = o.allocator->GetFramebuffer(framebuffer);
  GraphicsPipelineDescription pipelineDescription;
  pipelineDescription.renderPass = framebuffer.renderPass;
  pipelineDescription.program = o.world->manager->GetPassthroughProgram();
  const VulkanPipeline* pipeline = engine.Pipelines().GetGraphicsPipeline(pipelineDescription);
  const ShaderProgram* program = engine.Shaders().GetProgramObject(o.world->manager->GetPassthroughProgram());
  VulkanCommandBuffer* commands = o.allocator->AllocateCommandBuffer();
  if (!renderPass || !destination || !pipeline || !program || program->SetLayouts().empty() || !commands ||
      !commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) {
    // Withdraws the acquired targets and presents nothing, leaving no target acquired after a
    // failed frame.
    outputs.WithdrawTargets(o.targets);
    outputs.PresentTargets({});
    return false;
  }
  const vk::DescriptorSet set = o.allocator->AllocateDescriptorSet(program->SetLayouts()[0]);
  const vk::DescriptorImageInfo imageInfo(engine.Images().GetSampler(SamplerConfig{}).Handle(), o.shared->View(),
                                          vk::ImageLayout::eShaderReadOnlyOptimal);
  const vk::WriteDescriptorSet write(set, 0, 0, 1, vk::DescriptorType::eCombinedImageSampler, &imageInfo);
  device.Handle().updateDescriptorSets(1, &write, 0, nullptr);

  const uint32_t graphics = o.queue->FamilyIndex();
  const vk::CommandBuffer handle = commands->Handle();
  auto barrier = [&](vk::Image image, vk::AccessFlags src, vk::AccessFlags dst, vk::ImageLayout from,
                     vk::ImageLayout to, uint32_t srcFamily, uint32_t dstFamily) {
    const vk::ImageMemoryBarrier b(src, dst, from, to, srcFamily, dstFamily, image,
                                   vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
    handle.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eAllCommands, {}, 0,
                           nullptr, 0, nullptr, 1, &b);
  };
  // Acquired from OpenGL in General layout, whereas HandLoop uses ColorAttachmentOptimal; the
  // release at the end puts it back in General, so the next frame's acquire matches.
  barrier(o.shared->Handle(), vk::AccessFlagBits::eColorAttachmentWrite, vk::AccessFlagBits::eShaderRead,
          vk::ImageLayout::eGeneral, vk::ImageLayout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_EXTERNAL, graphics);
  barrier(target.image->Handle(), {}, vk::AccessFlagBits::eColorAttachmentWrite, vk::ImageLayout::eUndefined,
          vk::ImageLayout::eColorAttachmentOptimal, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
  PassCommandBuffer pass(*commands);
  pass.BeginRenderPass(*renderPass, *destination, {vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{}))});
  pass.BindPipeline(*pipeline);
  handle.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline->Layout(), 0, 1, &set, 0, nullptr);
  handle.draw(6, 1, 0, 0);
  pass.EndRenderPass();
  // Moves the swapchain image to the layout the output manager gives for it.
  barrier(target.image->Handle(), vk::AccessFlagBits::eColorAttachmentWrite, {},
          vk::ImageLayout::eColorAttachmentOptimal, target.finalLayout, VK_QUEUE_FAMILY_IGNORED,
          VK_QUEUE_FAMILY_IGNORED);
  barrier(o.shared->Handle(), vk::AccessFlagBits::eShaderRead, {}, vk::ImageLayout::eShaderReadOnlyOptimal,
          vk::ImageLayout::eGeneral, graphics, VK_QUEUE_FAMILY_EXTERNAL);
  // Signalled when the commands finish; the submit waits on no semaphore.
  const vk::Semaphore renderDone = target.semaphore->Handle();
  if (!commands->End() || !o.fence->Reset() ||
      !o.queue->Submit(vk::SubmitInfo(0, nullptr, nullptr, 1, &handle, 1, &renderDone), o.fence.get())) {
    outputs.WithdrawTargets(o.targets);
    outputs.PresentTargets({});
    return false;
  }
  // Makes the next Frame and the destructor wait on the fence.
  o.submitted = true;
  outputs.PresentTargets(o.targets);
  return true;
}

// Offscreen world, no DISPLAY needed; PresentingHandLoopFps below opens a window and needs
// DISPLAY.
std::optional<double> HandLoopFps(uint32_t width, uint32_t height, int frames, std::string* why) {
  return LoopFps<HandLoop>(width, height, frames, false, why);
}

std::optional<double> PresentingHandLoopFps(uint32_t width, uint32_t height, int frames, std::string* why) {
  return LoopFps<PresentingHandLoop>(width, height, frames, true, why);
}

}  // namespace vorn::bench
