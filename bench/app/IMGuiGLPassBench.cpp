// The interface pass's CPU cost per frame at 1280x720 with a control panel of about twenty widgets
// (sections, texts, sliders, checkboxes, a colour picker, text fields, buttons): the ImGui frame the UI
// callback builds, the pass's whole RenderGL (input, ImGui frame, OpenGL draw calls), and the render
// thread's CPU time for the whole engine frame. Offscreen, without the validation layer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>

#include "app/IMGuiGLPass.h"
#include "bench/support/InteropWorld.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameGraph.h"
#include "vkgl/VKGLManager.h"
#include "vulkan/VulkanDevice.h"

namespace {

using namespace vorn;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

using TimedPass = bench::TimedRenderGL<kavrin::IMGuiGLPass>;
using Strategy = bench::PassThenCopy<TimedPass>;

// What a control panel holds: the state its widgets edit.
struct PanelState {
  // The initial values only give each widget something to show; the benchmark never checks them.
  std::array<float, 6> sliders{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::array<bool, 4> toggles{true, false, true, false};
  std::array<float, 4> colour{0.2f, 0.5f, 0.8f, 1.0f};
  std::array<char, 128> path1{"/home/user/images/input1.png"};
  std::array<char, 128> path2{"/home/user/images/input2.png"};
  std::array<char, 64> text{"Hello"};
  int mode = 1;
  int presses = 0;
};

// Builds the same widget set every frame, so each frame's callback does the same amount of work.
void DrawPanel(PanelState& state, float scale) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  // Only the width follows the UI scale; the height always fills the 720-pixel frame.
  ImGui::SetNextWindowSize(ImVec2(360.0f * scale, static_cast<float>(kHeight)), ImGuiCond_Always);
  ImGui::Begin("Main Window", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
  // DefaultOpen keeps every section expanded, so every widget in it is built on every frame.
  if (ImGui::CollapsingHeader("Inputs", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::InputText("Input 1", state.path1.data(), state.path1.size());
    ImGui::InputText("Input 2", state.path2.data(), state.path2.size());
    if (ImGui::Button("Select plugin")) ++state.presses;
  }
  if (ImGui::CollapsingHeader("Plugin", ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::Text("Name: %s", "Gradient");
    ImGui::Text("Identifier: %s", "KGRD");
    ImGui::Text("Version: %d.%03d", 2, 1);
    ImGui::TextWrapped("A source that draws a moving gradient between two colours, with a speed and a pattern.");
  }
  if (ImGui::CollapsingHeader("Parameters", ImGuiTreeNodeFlags_DefaultOpen)) {
    // One label buffer is reused for every slider and checkbox; "Slider 5" fits well within 32
    // bytes.
    char label[32];
    for (size_t i = 0; i < state.sliders.size(); ++i) {
      std::snprintf(label, sizeof(label), "Slider %zu", i);
      ImGui::SliderFloat(label, &state.sliders[i], 0.0f, 1.0f);
    }
    for (size_t i = 0; i < state.toggles.size(); ++i) {
      std::snprintf(label, sizeof(label), "Toggle %zu", i);
      ImGui::Checkbox(label, &state.toggles[i]);
    }
    ImGui::ColorPicker4("Colour", state.colour.data());
    const char* modes[] = {"Linear", "Radial", "Stripes"};
    ImGui::Combo("Pattern", &state.mode, modes, 3);
    ImGui::InputText("Text", state.text.data(), state.text.size());
    if (ImGui::Button("Reset")) ++state.presses;
  }
  ImGui::End();
}

struct World : bench::InteropWorld {
  std::unique_ptr<TimedPass> pass;

  // The context is made current before the pass is released so that the pass's OpenGL objects are
  // deleted in its own context.
  ~World() {
    MakeCurrent();
    pass.reset();
  }

  // Null reason on success.
  const char* Make() {
    // A failure from the shared world is passed on as it is, and the pass is then never created.
    if (const char* why = InteropWorld::Make(kWidth, kHeight)) return why;
    pass = std::make_unique<TimedPass>(*manager);
    if (!pass->Initialize()) return "the interface pass did not initialise";
    pass->SetOutputSize(kWidth, kHeight);
    return nullptr;
  }
};

void BM_InterfacePassCpuPerFrame1280x720(benchmark::State& state) {
  World world;
  // SkipWithError returns void, so returning its result leaves the benchmark at once.
  if (const char* why = world.Make()) return state.SkipWithError(why);
  PanelState panel;
  double callbackSeconds = 0.0;
  // Accumulates the thread CPU time of each panel build separately from the whole frame.
  world.pass->SetUICallback([&] {
    const double start = bench::ThreadCpuSeconds();
    DrawPanel(panel, world.pass->GetUIScale());
    callbackSeconds += bench::ThreadCpuSeconds() - start;
  });
  Strategy strategy(*world.pass);
  // Ten warm-up frames run first. The wait and the resets that follow keep their time out of the
  // measured totals.
  for (int warm = 0; warm < 10; ++warm) world.engine->RenderFrame(strategy);
  world.engine->Device()->WaitIdle();
  world.pass->renderGLSeconds = 0.0;
  callbackSeconds = 0.0;
  double frameSeconds = 0.0;
  // Each iteration renders one full engine frame and adds the render thread's CPU time for it.
  for (auto _ : state) {
    const double start = bench::ThreadCpuSeconds();
    if (!world.engine->RenderFrame(strategy)) return state.SkipWithError("frame failed");
    frameSeconds += bench::ThreadCpuSeconds() - start;
  }
  world.engine->Device()->WaitIdle();
  // The totals are averaged per frame: with 300 iterations, 0.03 s of callback time gives 0.03 ×
  // 1e6 / 300 = 100 µs.
  const double n = static_cast<double>(state.iterations());
  state.counters["uiCallbackCpuUs"] = callbackSeconds * 1e6 / n;
  state.counters["renderGLCpuUs"] = world.pass->renderGLSeconds * 1e6 / n;
  state.counters["frameCpuUs"] = frameSeconds * 1e6 / n;
  // The vertex count comes from the last frame ImGui rendered, not from an average.
  state.counters["vertices"] = ImGui::GetIO().MetricsRenderVertices;
}
// The fixed iteration count means every run averages exactly 300 measured frames.
BENCHMARK(BM_InterfacePassCpuPerFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
