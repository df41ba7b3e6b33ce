// The user-interface pass: ImGui set-up and theme, the connection to the display window, and the ImGui
// frame inside the OpenGL pass.
#include "app/IMGuiGLPass.h"

#include <GL/glew.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/ImGuiInputAdapter.h"
#include "app/OutputPass.h"
#include "framework/engine/GraphicsEngine.h"
#include "graph/FrameBlackboard.h"
#include "output/GfxOutputDisplay.h"
#include "output/GfxOutputManager.h"
#include "platform/Log.h"
#include "vkgl/GLErrors.h"
#include "vkgl/GLPixelStore.h"

namespace kavrin {

namespace {

struct ThemeColour {
  ImGuiCol slot;
  float r, g, b, a;
};

// Every slot but the five table colours, which keep the dark style's values.
constexpr ThemeColour kTheme[] = {
    {ImGuiCol_Text, 0.95f, 0.96f, 0.98f, 1.00f},
    {ImGuiCol_TextDisabled, 0.36f, 0.42f, 0.47f, 1.00f},
    {ImGuiCol_WindowBg, 0.11f, 0.15f, 0.17f, 1.00f},
    {ImGuiCol_ChildBg, 0.15f, 0.18f, 0.22f, 1.00f},
    {ImGuiCol_PopupBg, 0.08f, 0.08f, 0.08f, 0.94f},
    {ImGuiCol_Border, 0.08f, 0.10f, 0.12f, 1.00f},
    {ImGuiCol_BorderShadow, 0.00f, 0.00f, 0.00f, 0.00f},
    {ImGuiCol_FrameBg, 0.20f, 0.25f, 0.29f, 1.00f},
    {ImGuiCol_FrameBgHovered, 0.12f, 0.20f, 0.28f, 1.00f},
    {ImGuiCol_FrameBgActive, 0.09f, 0.12f, 0.14f, 1.00f},
    {ImGuiCol_TitleBg, 0.09f, 0.12f, 0.14f, 0.65f},
    {ImGuiCol_TitleBgActive, 0.08f, 0.10f, 0.12f, 1.00f},
    {ImGuiCol_TitleBgCollapsed, 0.00f, 0.00f, 0.00f, 0.51f},
    {ImGuiCol_MenuBarBg, 0.15f, 0.18f, 0.22f, 1.00f},
    {ImGuiCol_ScrollbarBg, 0.02f, 0.02f, 0.02f, 0.39f},
    {ImGuiCol_ScrollbarGrab, 0.20f, 0.25f, 0.29f, 1.00f},
    {ImGuiCol_ScrollbarGrabHovered, 0.18f, 0.22f, 0.25f, 1.00f},
    {ImGuiCol_ScrollbarGrabActive, 0.09f, 0.21f, 0.31f, 1.00f},
    {ImGuiCol_CheckMark, 0.28f, 0.56f, 1.00f, 1.00f},
    {ImGuiCol_SliderGrab, 0.28f, 0.56f, 1.00f, 1.00f},
    {ImGuiCol_SliderGrabActive, 0.37f, 0.61f, 1.00f, 1.00f},
    {ImGuiCol_Button, 0.20f, 0.25f, 0.29f, 1.00f},
    {ImGuiCol_ButtonHovered, 0.28f, 0.56f, 1.00f, 1.00f},
    {ImGuiCol_ButtonActive, 0.06f, 0.53f, 0.98f, 1.00f},
    {ImGuiCol_Header, 0.20f, 0.25f, 0.29f, 0.55f},
    {ImGuiCol_HeaderHovered, 0.26f, 0.59f, 0.98f, 0.80f},
    {ImGuiCol_HeaderActive, 0.26f, 0.59f, 0.98f, 1.00f},
    {ImGuiCol_Separator, 0.20f, 0.25f, 0.29f, 1.00f},
    {ImGuiCol_SeparatorHovered, 0.10f, 0.40f, 0.75f, 0.78f},
    {ImGuiCol_SeparatorActive, 0.10f, 0.40f, 0.75f, 1.00f},
    {ImGuiCol_ResizeGrip, 0.26f, 0.59f, 0.98f, 0.25f},
    {ImGuiCol_ResizeGripHovered, 0.26f, 0.59f, 0.98f, 0.67f},
    {ImGuiCol_ResizeGripActive, 0.26f, 0.59f, 0.98f, 0.95f},
    {ImGuiCol_Tab, 0.11f, 0.15f, 0.17f, 1.00f},
    {ImGuiCol_TabHovered, 0.26f, 0.59f, 0.98f, 0.80f},
    {ImGuiCol_TabActive, 0.20f, 0.25f, 0.29f, 1.00f},
    {ImGuiCol_TabUnfocused, 0.11f, 0.15f, 0.17f, 1.00f},
    {ImGuiCol_TabUnfocusedActive, 0.11f, 0.15f, 0.17f, 1.00f},
    {ImGuiCol_PlotLines, 0.61f, 0.61f, 0.61f, 1.00f},
    {ImGuiCol_PlotLinesHovered, 1.00f, 0.43f, 0.35f, 1.00f},
    {ImGuiCol_PlotHistogram, 0.90f, 0.70f, 0.00f, 1.00f},
    {ImGuiCol_PlotHistogramHovered, 1.00f, 0.60f, 0.00f, 1.00f},
    {ImGuiCol_TextSelectedBg, 0.26f, 0.59f, 0.98f, 0.35f},
    {ImGuiCol_DragDropTarget, 1.00f, 1.00f, 0.00f, 0.90f},
    {ImGuiCol_NavHighlight, 0.26f, 0.59f, 0.98f, 1.00f},
    {ImGuiCol_NavWindowingHighlight, 1.00f, 1.00f, 1.00f, 0.70f},
    {ImGuiCol_NavWindowingDimBg, 0.80f, 0.80f, 0.80f, 0.20f},
    {ImGuiCol_ModalWindowDimBg, 0.80f, 0.80f, 0.80f, 0.35f},
};
static_assert(std::size(kTheme) == 48);

// The pass whose renderer state ImGui's OpenGL 3 back end holds, if any: the back end keeps one state
// per ImGui context, and the context is process-wide.
IMGuiGLPass* rendererOwner = nullptr;

// What the display's window knows and keeps from its hooks.
struct DisplayState : vorn::GfxConstOutputManagerVisitor {
  void Visit(const vorn::GfxOutput& output) override {
    const auto* display = dynamic_cast<const vorn::GfxOutputDisplay*>(&output);
    if (display == nullptr) return;
    found = true;
    dpi = display->Window().GetDpi();
    focused = display->Window().IsFocused();
  }
  bool found = false;
  float dpi = 96.0f;
  bool focused = false;
};

// The state ImGui's OpenGL 3 renderer draws with but never sets itself (it sets blending, culling, depth,
// stencil and scissor tests, polygon mode, viewport, program, sampler and buffers, and restores them):
// whatever a plugin left of it is set for the interface's drawing and put back afterwards.
class InterfaceDrawState {
 public:
  InterfaceDrawState() {
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
    discard_ = glIsEnabled(GL_RASTERIZER_DISCARD);
    logicOp_ = glIsEnabled(GL_COLOR_LOGIC_OP);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (discard_) glDisable(GL_RASTERIZER_DISCARD);
    if (logicOp_) glDisable(GL_COLOR_LOGIC_OP);
  }
  ~InterfaceDrawState() {
    glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
    if (discard_) glEnable(GL_RASTERIZER_DISCARD);
    if (logicOp_) glEnable(GL_COLOR_LOGIC_OP);
  }
  InterfaceDrawState(const InterfaceDrawState&) = delete;
  InterfaceDrawState& operator=(const InterfaceDrawState&) = delete;

 private:
  GLboolean colourMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLboolean discard_ = GL_FALSE;
  GLboolean logicOp_ = GL_FALSE;
};

}  // namespace

void ApplyKavrinTheme(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  for (const ThemeColour& colour : kTheme) style.Colors[colour.slot] = ImVec4(colour.r, colour.g, colour.b, colour.a);
}

IMGuiGLPass::IMGuiGLPass(vorn::VKGLManager& manager) : RenderPassOpenGL(manager) {}

IMGuiGLPass::~IMGuiGLPass() {
  if (rendererOwner == this) {
    ImGui_ImplOpenGL3_Shutdown();
    rendererOwner = nullptr;
  }
  uiCallback_ = nullptr;
}

bool IMGuiGLPass::Initialize() {
  VORN_INFO("Initializing IMGuiGLPass");
  vorn::LogScope scope;
  if (ImGui::GetCurrentContext() == nullptr) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
  }
  ImGuiIO& io = ImGui::GetIO();
  // The application places its own windows every frame: nothing to remember between runs, and no file
  // written into whatever folder the program was started from.
  io.IniFilename = nullptr;
  io.BackendPlatformName = "kavrin_input_adapter";
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = VirtualKeyForImGuiKey(key);
  io.ClearInputKeys();
  io.ClearInputCharacters();
  for (bool& down : io.MouseDown) down = false;
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);

  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  ApplyKavrinTheme(style);
  baseStyle_ = style;
  appliedScale_ = 0.0f;
  ApplyScale(1.0f);

  ImGuiInputAdapter& adapter = ImGuiInputAdapter::Get();
  adapter.Reset();
  display_ = {};
  vorn::GfxOutputManager& outputs = Manager().GetEngine().Outputs();
  const std::vector<vorn::GfxOutputHandle> handles = outputs.ListOutputs();
  if (!handles.empty()) {
    struct Connect : vorn::GfxOutputManagerVisitor {
      void Visit(vorn::GfxOutput& output) override {
        auto* display = dynamic_cast<vorn::GfxOutputDisplay*>(&output);
        if (display == nullptr) return;
        ImGuiInputAdapter::Get().Connect(display->Window());
        dpi = display->Window().GetDpi();
      }
      float dpi = 0.0f;
    } connect;
    outputs.VisitOutput(handles.front(), connect);
    if (connect.dpi > 0.0f) {
      display_ = handles.front();
      polledDpi_ = connect.dpi;
      polledFocus_ = -1;
      adapter.PostDpi(connect.dpi);
      ApplyScale(connect.dpi / 96.0f);
    }
  }

  if (rendererOwner != nullptr) {
    // Initialised again (or after another pass): the back end's state is made anew in this context.
    ImGui_ImplOpenGL3_Shutdown();
    rendererOwner = nullptr;
  }
  vorn::GLErrors::Drain();
  if (!ImGui_ImplOpenGL3_Init(nullptr)) {
    VORN_ERROR("Initialization failed, could not init imgui device objects.");
    return false;
  }
  rendererOwner = this;
  if (!ImGui_ImplOpenGL3_CreateFontsTexture() || io.Fonts->TexID == nullptr || vorn::GLErrors::Failed()) {
    VORN_ERROR("Initialization failed, could not create fonts texture.");
    return false;
  }
  // Making the device objects makes the font texture again, and would leak this one.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  if (!ImGui_ImplOpenGL3_CreateDeviceObjects() || io.Fonts->TexID == nullptr || vorn::GLErrors::Failed()) {
    VORN_ERROR("Initialization failed, could not init imgui device objects.");
    return false;
  }
  lastFrame_ = {};
  VORN_INFO("Initialization succeeded.");
  return true;
}

// ImGui's renderer scissors every command to its clip rectangle, truncating the corners; nothing it draws
// leaves its triangles' bounds.
InterfaceDrawnArea DrawnArea(const ImDrawData& data, uint32_t width, uint32_t height) {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (int list = 0; list < data.CmdListsCount; ++list) {
    const ImDrawList& drawList = *data.CmdLists[list];
    for (const ImDrawCmd& command : drawList.CmdBuffer) {
      if (command.UserCallback != nullptr && command.UserCallback != ImDrawCallback_ResetRenderState) {
        // A callback may draw anywhere.
        return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
      }
      if (command.UserCallback != nullptr || command.ElemCount == 0) continue;
      // The triangles' bounds, cut to the clip rectangle (a window's background is clipped to the display).
      float cx0 = FLT_MAX, cy0 = FLT_MAX, cx1 = -FLT_MAX, cy1 = -FLT_MAX;
      const unsigned end = std::min<unsigned>(command.IdxOffset + command.ElemCount, drawList.IdxBuffer.Size);
      for (unsigned i = command.IdxOffset; i < end; ++i) {
        const unsigned vertex = command.VtxOffset + drawList.IdxBuffer[static_cast<int>(i)];
        if (vertex >= static_cast<unsigned>(drawList.VtxBuffer.Size)) continue;
        const ImVec2& position = drawList.VtxBuffer[static_cast<int>(vertex)].pos;
        cx0 = std::min(cx0, position.x);
        cy0 = std::min(cy0, position.y);
        cx1 = std::max(cx1, position.x);
        cy1 = std::max(cy1, position.y);
      }
      cx0 = std::max(cx0, command.ClipRect.x);
      cy0 = std::max(cy0, command.ClipRect.y);
      cx1 = std::min(cx1, command.ClipRect.z);
      cy1 = std::min(cy1, command.ClipRect.w);
      if (cx1 <= cx0 || cy1 <= cy0) continue;
      x0 = std::min(x0, cx0);
      y0 = std::min(y0, cy0);
      x1 = std::max(x1, cx1);
      y1 = std::max(y1, cy1);
    }
  }
  if (x1 <= x0 || y1 <= y0) return {};
  const auto clamp = [](float value, uint32_t limit) {
    return static_cast<int32_t>(std::clamp(value, 0.0f, static_cast<float>(limit)));
  };
  return {clamp(std::floor(x0), width), clamp(std::floor(y0), height), clamp(std::ceil(x1), width),
          clamp(std::ceil(y1), height)};
}

void IMGuiGLPass::SetUICallback(std::function<void()> callback) { uiCallback_ = std::move(callback); }

void IMGuiGLPass::SetOutputSize(uint32_t width, uint32_t height) {
  outputWidth_ = width;
  outputHeight_ = height;
}

namespace {

// The interface's image spans the display's height and the drawn columns, widened to a multiple of this so a
// tooltip moving about asks for a handful of sizes, not one a frame.
constexpr int32_t kImageWidthStep = 256;

}  // namespace

bool IMGuiGLPass::AddToFrameGraph(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
  BuildFrame(blackboard);
  if (!RenderPassOpenGL::AddToFrameGraph(graph, blackboard)) return false;
  outputImage_ = OutputImage();
  return true;
}

void IMGuiGLPass::BuildFrame(vorn::FrameBlackboard& blackboard) {
  built_ = false;
  imageWidth_ = outputWidth_;
  if (rendererOwner != this) return;
  ReportEarlierErrors();
  vorn::GLErrors::Drain();
  ImGuiIO& io = ImGui::GetIO();
  // Thumbnails and a font texture made again are uploaded while the frame is built: the back end resets only
  // the unpack row length.
  const vorn::PixelStoreAtDefaults pixelStore;
  // Makes the device objects again when they are missing.
  ImGui_ImplOpenGL3_NewFrame();

  // ImGui's display is the output's pixels one for one.
  io.DisplaySize = ImVec2(static_cast<float>(outputWidth_), static_cast<float>(outputHeight_));
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  const auto now = std::chrono::steady_clock::now();
  const float delta = lastFrame_ == std::chrono::steady_clock::time_point{}
                          ? 1.0f / 60.0f
                          : std::chrono::duration<float>(now - lastFrame_).count();
  // ImGui requires time to pass between frames.
  io.DeltaTime = std::max(delta, 1e-6f);
  lastFrame_ = now;

  PollDisplay();
  ImGuiInputAdapter& adapter = ImGuiInputAdapter::Get();
  adapter.Apply(io);
  ApplyScale(adapter.Dpi() / 96.0f);

  ImGui::NewFrame();
  if (uiCallback_) uiCallback_();
  ImGui::Render();
  adapter.SetModalOpen(ImGui::GetTopMostPopupModal() != nullptr);
  // What the callback's uploads raised is not the next pass's to report.
  vorn::GLErrors::Drain();
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  built_ = true;

  // Drawn before the frame is planned, so the image is only as wide as what was drawn.
  InterfaceLayout layout;
  layout.displayWidth = outputWidth_;
  layout.displayHeight = outputHeight_;
  layout.drawn = DrawnArea(*data, outputWidth_, outputHeight_);
  const int32_t columns = std::max(layout.drawn.x1, 1);
  imageWidth_ = std::min<uint32_t>(
      outputWidth_, static_cast<uint32_t>((columns + kImageWidthStep - 1) / kImageWidthStep * kImageWidthStep));
  blackboard.Set(layout);
}

void IMGuiGLPass::ReportEarlierErrors() {
  // A pass's drawing is judged on its own: what earlier work left (the plugin pass's state check, say) is
  // reported here, once.
  if (vorn::GLErrors::Failed())
    VORN_WARN("vorn::IMGuiGLPass::RenderGL"
              << ": "
              << "Uncaught opengl error encountered.");
}

void IMGuiGLPass::Render(vorn::RenderPassRenderer& renderer, vorn::FrameBlackboard& blackboard) {
  // The base clears the flag before RenderGL.
  ReportEarlierErrors();
  RenderPassOpenGL::Render(renderer, blackboard);
}

void IMGuiGLPass::RenderGL(vorn::FrameBlackboard& blackboard, uint32_t textureCount, const uint32_t* textures,
                           uint32_t framebuffer) {
  (void)blackboard;
  (void)textureCount;
  (void)textures;
  (void)framebuffer;
  if (rendererOwner != this || !built_) return;
  ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  const vorn::PixelStoreAtDefaults pixelStore;
  const InterfaceDrawState drawState;
  // The framebuffer holds the display's left columns, one pixel for one.
  const vorn::OpenGLOutputSize size = FrameOutputSize();
  data->DisplayPos = ImVec2(0.0f, 0.0f);
  data->DisplaySize = ImVec2(static_cast<float>(size.width), static_cast<float>(size.height));
  ImGui_ImplOpenGL3_RenderDrawData(data);
  // What ImGui's drawing raised is not the next pass's to report.
  vorn::GLErrors::Drain();
}

void IMGuiGLPass::PollDisplay() {
  if (!display_.IsValid()) return;
  DisplayState state;
  Manager().GetEngine().Outputs().VisitOutput(display_, state);
  if (!state.found) return;
  ImGuiInputAdapter& adapter = ImGuiInputAdapter::Get();
  if (state.dpi != polledDpi_) {
    polledDpi_ = state.dpi;
    adapter.PostDpi(state.dpi);
  }
  if (static_cast<int>(state.focused) != polledFocus_) {
    polledFocus_ = state.focused;
    adapter.PostFocus(state.focused);
  }
}

void IMGuiGLPass::ApplyScale(float scale) {
  if (!(scale > 0.0f)) scale = 1.0f;
  if (scale == appliedScale_) return;
  ImGuiStyle& style = ImGui::GetStyle();
  style = baseStyle_;
  style.ScaleAllSizes(scale);
  ImGui::GetIO().FontGlobalScale = scale;
  appliedScale_ = scale;
  uiScale_.store(scale, std::memory_order_relaxed);
}

}  // namespace kavrin
