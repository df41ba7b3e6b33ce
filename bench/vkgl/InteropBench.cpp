// Frames of the gradient plugin at 1280x720 through the whole interop path (plugin pass, shared image,
// Vulkan copy into an offscreen output or a window), beside a minimal hand-written loop doing the same
// work: OpenGL draws a full-screen shader into an imported image, waits, and Vulkan samples it into the
// target. Both run in one benchmark run, so `ratio` compares like with like. Also the state guard's share
// of a frame and the CPU cost of the pass's own work. Without the validation layer.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/GLStateGuard.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "engine/GraphicsEngine.h"
#include "engine/managers/ImageManager.h"
#include "engine/managers/PipelineManager.h"
#include "engine/managers/TransferManager.h"
#include "engine/managers/TransientAllocator.h"
#include "engine/shaders/ShaderBinEmbeddedVkTools.h"
#include "engine/shaders/ShaderManager.h"
#include "engine/shaders/ShaderProgram.h"
#include "framework/DrawContext2D.h"
#include "framework/threading/MainThread.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "graph/PassCommandBuffer.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "output/GfxOutputRequirements.h"
#include "output/GfxOutputTypeDisplay.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "platform/Log.h"
#include "vkgl/OpenGLContext.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanSampler.h"

namespace {

using namespace vorn;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kBatch = 30;

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Copies the latest published image into the first output without blending.
class CopyPass : public RenderPass {
 public:
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override {
    source_ = blackboard.Get<FrameGraphImage>().value_or(FrameGraphImage{});
    builder.AddInput(source_, vk::PipelineStageFlagBits::eFragmentShader, vk::ImageLayout::eShaderReadOnlyOptimal);
    builder.AddOutput(blackboard.Get<OutputSetup>()->entries[0].image,
                      vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{})),
                      vk::PipelineStageFlagBits::eColorAttachmentOutput);
  }
  void Render(RenderPassRenderer& renderer, FrameBlackboard&) override {
    DrawContext2D draw(renderer);
    draw.imageBlendMode = BlendOff;
    draw.DrawImage(renderer.GetInputImage(source_), -1.0f, -1.0f, 2.0f, 2.0f);
  }

 private:
  FrameGraphImage source_;
};

// A plain Vulkan pass of the same size that only clears: the frame the OpenGL pass is compared with.
class ClearPass : public RenderPass {
 public:
  void Setup(PassBuilder& builder, FrameBlackboard& blackboard) override {
    ImageDescription description;
    description.width = kWidth;
    description.height = kHeight;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    blackboard.Set<FrameGraphImage>(builder.CreateOutput(
        description, vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f})),
        vk::PipelineStageFlagBits::eColorAttachmentOutput, vk::ImageLayout::eColorAttachmentOptimal));
  }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}
};

class Strategy : public RenderStrategy {
 public:
  explicit Strategy(kavrin::RenderPassFFGL* pass) : pass_(pass) {}
  void Build(FrameGraph& graph, FrameBlackboard& blackboard) override {
    if (pass_ != nullptr) {
      pass_->AddToFrameGraph(graph, blackboard);
    } else {
      graph.AddPass(clear_);
    }
    graph.AddPass(copy_);
  }

 private:
  kavrin::RenderPassFFGL* pass_;
  ClearPass clear_;
  CopyPass copy_;
};

// The gradient's own shader, drawn the way the plugin draws it.
const char* const kVertex = R"(#version 410 core
out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
const char* const kFragment = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform float phase;
float triangle(float x) { return 1.0 - abs(2.0 * fract(x) - 1.0); }
void main() { colour = mix(vec4(1.0, 0.5, 0.0, 1.0), vec4(0.0, 0.4, 1.0, 1.0), triangle(uv.x * 0.5 + phase)); }
)";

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

// Engine, context, manager, the gradient plugin and its pass; an offscreen output or a window.
struct World {
  std::unique_ptr<OpenGLContext> context;
  std::unique_ptr<GraphicsEngine> engine;
  std::unique_ptr<VKGLManager> manager;
  std::unique_ptr<kavrin::PluginLibrary> library;
  std::unique_ptr<kavrin::PluginInstance> instance;
  std::unique_ptr<kavrin::RenderPassFFGL> pass;

  ~World() {
    if (context) context->MakeCurrent();
    pass.reset();
    instance.reset();
    library.reset();
    manager.reset();
    engine.reset();
    context.reset();
  }

  // Null reason on success.
  const char* Make(bool window) {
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
    engine->Shaders().AddBin(std::make_unique<ShaderBinEmbeddedVkTools>());
    GfxOutputManager& outputs = engine->Outputs();
    if (window) {
      const GfxOutputTypeHandle type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());
      auto infos = outputs.EnumerateCreateInfos(type);
      auto* info = infos.empty() ? nullptr : dynamic_cast<GfxOutputCreateInfoDisplay*>(infos[0].get());
      if (info == nullptr) return "no display";
      info->title = "Interop benchmark";
      info->rect = {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
      info->framed = 1;
      info->vsync = 0;
      info->noTearing = 0;
      if (!outputs.CreateOutput(*info).IsValid()) return "no window output";
    } else {
      const GfxOutputTypeHandle type =
          outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(kWidth, kHeight));
      auto infos = outputs.EnumerateCreateInfos(type);
      if (infos.empty() || !outputs.CreateOutput(*infos[0]).IsValid()) return "no offscreen output";
    }
    manager = VKGLManager::Create(*engine);
    if (!manager) return "no interop manager";
    library = kavrin::LoadPluginLibrary(std::string(KAVRIN_EXAMPLE_PLUGIN_DIR) + "/libKavrinGradient.so");
    if (!library) return "no gradient plugin (build example_plugins)";
    instance = kavrin::CreatePluginInstance(*library, *context);
    if (!instance) return "no plugin instance";
    pass = std::make_unique<kavrin::RenderPassFFGL>(*manager);
    pass->SetOutputSize(kWidth, kHeight);
    pass->SetInstance(instance.get());
    // The application always has two inputs loaded; a source plugin gets them too.
    const std::vector<uint8_t> pixels(64 * 64 * 4, 128);
    ImageDescription description;
    description.width = 64;
    description.height = 64;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    for (int k = 0; k < 2; ++k) {
      const auto transfer = engine->Transfers().StartImageTransfer(pixels.data(), pixels.size(), description);
      const ImageHandle image = transfer.IsValid() ? engine->Transfers().FinishImageTransfer(transfer) : ImageHandle();
      if (!image.IsValid()) return "no input image";
      if (k == 0) {
        pass->SetInput1(image);
      } else {
        pass->SetInput2(image);
      }
    }
    return nullptr;
  }
};

// The same work written out by hand: one shared framebuffer, one target, one command buffer recorded once.
class HandLoop {
 public:
  ~HandLoop() {
    if (program_) glDeleteProgram(program_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
  }

  const char* Make(World& world) {
    engine_ = world.engine.get();
    VulkanDevice& device = *engine_->Device();
    program_ = BuildProgram();
    if (!program_) return "hand loop shader";
    phase_ = glGetUniformLocation(program_, "phase");
    glGenVertexArrays(1, &vertexArray_);
    framebuffer_ = world.manager->AcquireFBO(kWidth, kHeight).framebuffer;  // kept: never released
    if (framebuffer_ == nullptr) return "hand loop framebuffer";
    ImageDescription description;
    description.width = kWidth;
    description.height = kHeight;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    target_ = VulkanImage::Create(device, description);
    allocator_ = std::make_unique<TransientAllocator>(device, engine_->Buffers(), engine_->Pipelines());
    fence_ = VulkanFence::Create(device);
    queue_ = device.Queue(device.Physical().graphicsFamily.value_or(0));
    if (!target_ || !fence_ || !queue_) return "hand loop objects";

    FramebufferDescription framebuffer;
    framebuffer.width = kWidth;
    framebuffer.height = kHeight;
    framebuffer.renderPass.colour.push_back(
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear});
    framebuffer.colourViews.push_back(target_->View());
    const VulkanRenderPass* renderPass = engine_->Pipelines().GetRenderPass(framebuffer.renderPass);
    const VulkanFramebuffer* target = allocator_->GetFramebuffer(framebuffer);
    GraphicsPipelineDescription pipelineDescription;
    pipelineDescription.renderPass = framebuffer.renderPass;
    pipelineDescription.program = world.manager->GetPassthroughProgram();
    const VulkanPipeline* pipeline = engine_->Pipelines().GetGraphicsPipeline(pipelineDescription);
    const ShaderProgram* program = engine_->Shaders().GetProgramObject(world.manager->GetPassthroughProgram());
    if (!renderPass || !target || !pipeline || !program || program->SetLayouts().empty()) return "hand loop pipeline";
    const vk::DescriptorSet set = allocator_->AllocateDescriptorSet(program->SetLayouts()[0]);
    const VulkanImage* shared = engine_->Images().GetImage(framebuffer_->Image().Image());
    const vk::DescriptorImageInfo imageInfo(engine_->Images().GetSampler(SamplerConfig{}).Handle(), shared->View(),
                                            vk::ImageLayout::eShaderReadOnlyOptimal);
    const vk::WriteDescriptorSet write(set, 0, 0, 1, vk::DescriptorType::eCombinedImageSampler, &imageInfo);
    device.Handle().updateDescriptorSets(1, &write, 0, nullptr);

    const uint32_t graphics = queue_->FamilyIndex();
    auto barrier = [](vk::CommandBuffer commands, vk::Image image, vk::AccessFlags src, vk::AccessFlags dst,
                      vk::ImageLayout from, vk::ImageLayout to, uint32_t srcFamily, uint32_t dstFamily) {
      const vk::ImageMemoryBarrier b(src, dst, from, to, srcFamily, dstFamily, image,
                                     vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
      commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eAllCommands, {}, 0,
                               nullptr, 0, nullptr, 1, &b);
    };
    // Once: the shared image starts out released to OpenGL.
    VulkanCommandBuffer* start = allocator_->AllocateCommandBuffer();
    commands_ = allocator_->AllocateCommandBuffer();
    if (!start || !commands_ || !start->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) return "commands";
    barrier(start->Handle(), shared->Handle(), {}, {}, vk::ImageLayout::eUndefined,
            vk::ImageLayout::eColorAttachmentOptimal, graphics, VK_QUEUE_FAMILY_EXTERNAL);
    if (!start->End() || !Submit(*start)) return "commands";

    if (!commands_->Begin({})) return "commands";
    const vk::CommandBuffer handle = commands_->Handle();
    barrier(handle, shared->Handle(), vk::AccessFlagBits::eColorAttachmentWrite, vk::AccessFlagBits::eShaderRead,
            vk::ImageLayout::eColorAttachmentOptimal, vk::ImageLayout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_EXTERNAL,
            graphics);
    barrier(handle, target_->Handle(), {}, vk::AccessFlagBits::eColorAttachmentWrite, vk::ImageLayout::eUndefined,
            vk::ImageLayout::eColorAttachmentOptimal, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED);
    PassCommandBuffer pass(*commands_);
    pass.BeginRenderPass(*renderPass, *target, {vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{}))});
    pass.BindPipeline(*pipeline);
    handle.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline->Layout(), 0, 1, &set, 0, nullptr);
    handle.draw(6, 1, 0, 0);
    pass.EndRenderPass();
    barrier(handle, shared->Handle(), vk::AccessFlagBits::eShaderRead, {}, vk::ImageLayout::eShaderReadOnlyOptimal,
            vk::ImageLayout::eColorAttachmentOptimal, graphics, VK_QUEUE_FAMILY_EXTERNAL);
    if (!commands_->End()) return "commands";
    return nullptr;
  }

  bool Frame() {
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_->Framebuffer());
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program_);
    glUniform1f(phase_, phaseValue_ += 0.01f);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    glFinish();
    return Submit(*commands_);
  }

 private:
  bool Submit(const VulkanCommandBuffer& commands) {
    const vk::CommandBuffer handle = commands.Handle();
    return fence_->Reset() && queue_->Submit(vk::SubmitInfo(0, nullptr, nullptr, 1, &handle), fence_.get()) &&
           fence_->Wait();
  }

  GraphicsEngine* engine_ = nullptr;
  GLuint program_ = 0;
  GLuint vertexArray_ = 0;
  GLint phase_ = -1;
  float phaseValue_ = 0.0f;
  VKGLFBO* framebuffer_ = nullptr;
  std::unique_ptr<VulkanImage> target_;
  std::unique_ptr<TransientAllocator> allocator_;
  std::unique_ptr<VulkanFence> fence_;
  VulkanQueue* queue_ = nullptr;
  VulkanCommandBuffer* commands_ = nullptr;
};

// Batches of frames of each, alternating, so both see the same machine; the whole path's batch ends with
// the device idle, so the frames it still had in flight count.
void RunRatio(benchmark::State& state, bool window) {
  World world;
  if (const char* why = world.Make(window)) return state.SkipWithError(why);
  HandLoop hand;
  if (const char* why = hand.Make(world)) return state.SkipWithError(why);
  Strategy strategy(world.pass.get());
  for (int warm = 0; warm < 10; ++warm) {
    if (!world.engine->RenderFrame(strategy) || !hand.Frame()) return state.SkipWithError("frame failed");
  }
  world.engine->Device()->WaitIdle();
  double whole = 0.0, written = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double start = Seconds();
    for (int i = 0; i < kBatch; ++i)
      if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    world.engine->Device()->WaitIdle();
    const double middle = Seconds();
    for (int i = 0; i < kBatch; ++i)
      if (!hand.Frame()) return state.SkipWithError("hand frame failed");
    const double end = Seconds();
    whole += middle - start;
    written += end - middle;
    frames += kBatch;
    state.SetIterationTime(middle - start);
  }
  state.counters["fps"] = static_cast<double>(frames) / whole;
  state.counters["handFps"] = static_cast<double>(frames) / written;
  state.counters["ratio"] = written / whole;
}

void BM_GradientFrames1280x720_Offscreen(benchmark::State& state) { RunRatio(state, false); }
BENCHMARK(BM_GradientFrames1280x720_Offscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_GradientFrames1280x720_Window(benchmark::State& state) { RunRatio(state, true); }
BENCHMARK(BM_GradientFrames1280x720_Window)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The state guard's share of a frame: the guard is timed on its own, right after each frame, with the
// state the frame left (the plugin's framebuffer no longer bound, the rest alike).
void BM_StateGuardShareOfAFrame(benchmark::State& state) {
  World world;
  if (const char* why = world.Make(false)) return state.SkipWithError(why);
  Strategy strategy(world.pass.get());
  for (int warm = 0; warm < 10; ++warm) world.engine->RenderFrame(strategy);
  double frameTime = 0.0, guardTime = 0.0;
  for (auto _ : state) {
    const double start = Seconds();
    if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    const double middle = Seconds();
    benchmark::DoNotOptimize(kavrin::CheckGLState());
    const double end = Seconds();
    frameTime += middle - start;
    guardTime += end - middle;
    state.SetIterationTime(middle - start);
  }
  world.engine->Device()->WaitIdle();
  state.counters["guardUs"] = guardTime * 1e6 / static_cast<double>(state.iterations());
  state.counters["guardShare%"] = 100.0 * guardTime / frameTime;
}
BENCHMARK(BM_StateGuardShareOfAFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The CPU cost of the pass's own work, besides the plugin and the waits: this thread's CPU time per frame
// of the OpenGL pass without a plugin (leases, conversion, hand-over, copy) minus that of a plain Vulkan
// pass of the same size, each followed by the same copy into the output. The device is idle before
// every frame, so the waits inside wait for nothing but the frame's own work.
void BM_OpenGLPassOwnCpuCost(benchmark::State& state) {
  World world;
  if (const char* why = world.Make(false)) return state.SkipWithError(why);
  world.pass->SetInstance(nullptr);
  Strategy openGL(world.pass.get()), plain(nullptr);
  for (int warm = 0; warm < 10; ++warm) {
    world.engine->RenderFrame(openGL);
    world.engine->RenderFrame(plain);
  }
  double openGLCpu = 0.0, plainCpu = 0.0;
  for (auto _ : state) {
    world.engine->Device()->WaitIdle();
    double start = ThreadCpuSeconds();
    if (!world.engine->RenderFrame(openGL)) return state.SkipWithError("frame failed");
    openGLCpu += ThreadCpuSeconds() - start;
    world.engine->Device()->WaitIdle();
    start = ThreadCpuSeconds();
    if (!world.engine->RenderFrame(plain)) return state.SkipWithError("frame failed");
    plainCpu += ThreadCpuSeconds() - start;
  }
  world.engine->Device()->WaitIdle();
  const double n = static_cast<double>(state.iterations());
  state.counters["openGLPassFrameCpuUs"] = openGLCpu * 1e6 / n;
  state.counters["plainPassFrameCpuUs"] = plainCpu * 1e6 / n;
  state.counters["passOwnCpuUs"] = (openGLCpu - plainCpu) * 1e6 / n;
}
BENCHMARK(BM_OpenGLPassOwnCpuCost)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
