// The user-interface pass: one Dear ImGui frame per engine frame, built when the pass is added to the frame
// and drawn with ImGui's OpenGL 3 renderer into the pass's shared framebuffer, which is only as wide as what
// it draws; input comes from the display window through ImGuiInputAdapter.
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "graph/FrameGraphImage.h"
#include "output/GfxOutputHandles.h"
#include "vkgl/RenderPassOpenGL.h"

namespace kavrin {

// Dear ImGui's dark style with Kavrin's colours over it (the table colours keep the dark values).
void ApplyKavrinTheme(ImGuiStyle& style);

struct InterfaceDrawnArea;

// The pixels of a width x height display that ImGui's draw data can touch: the union of its commands'
// triangle bounds cut to their clip rectangles, rounded out and kept on the display; all of it when a
// callback draws. Empty when nothing is drawn.
InterfaceDrawnArea DrawnArea(const ImDrawData& data, uint32_t width, uint32_t height);

// Coordinates are pixels throughout: ImGui's display size is the output size, its framebuffer scale is 1
// and mouse positions are window client pixels. The window's DPI becomes the UI scale s = dpi / 96, which
// scales the interface's content (fonts and style sizes); callers size their own windows with GetUIScale.
//
// One pass at a time: ImGui's context and renderer state are process-wide.
// Main thread before the render thread runs: construction, Initialize, the setters. Render thread
// afterwards: AddToFrameGraph and the frame's calls, with the OpenGL context current.
class IMGuiGLPass : public vorn::RenderPassOpenGL {
 public:
  explicit IMGuiGLPass(vorn::VKGLManager& manager);
  // With the OpenGL context current: destroys the renderer's OpenGL objects. The ImGui context and the
  // window hook stay.
  ~IMGuiGLPass() override;

  // With the OpenGL context current. Creates the ImGui context on first use, applies the theme, connects
  // to the engine's first output if it is a display, and makes the renderer's OpenGL objects. False after
  // an error line.
  bool Initialize();
  // Called inside the ImGui frame, between NewFrame and Render, on the render thread as the pass is added
  // to a frame, with the OpenGL context current. May be empty.
  void SetUICallback(std::function<void()> callback);
  void SetOutputSize(uint32_t width, uint32_t height);
  // The image the last AddToFrameGraph published: the display's left columns, rows bottom to top. Where
  // it lies and what was drawn goes on that frame's blackboard (InterfaceLayout).
  vorn::FrameGraphImage GetOutputImage() const { return outputImage_; }
  // dpi / 96 of the display window (1 without one): the window's at Initialize, then as applied to the
  // latest frame. Any thread; inside the UI callback it is the scale of the frame being built.
  float GetUIScale() const { return uiScale_.load(std::memory_order_relaxed); }

  bool AddToFrameGraph(vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) override;
  void GetInputs(std::vector<vorn::FrameGraphImage>& inputs) override { inputs.clear(); }
  // As wide as the interface's drawn columns (rounded up), as tall as the display.
  vorn::OpenGLOutputSize GetOutputSize() override { return {imageWidth_, outputHeight_}; }
  // Reports OpenGL errors left by earlier work before the base drains them for this pass's drawing.
  void Render(vorn::RenderPassRenderer& renderer, vorn::FrameBlackboard& blackboard) override;
  void RenderGL(vorn::FrameBlackboard& blackboard, uint32_t textureCount, const uint32_t* textures,
                uint32_t framebuffer) override;

 private:
  // The ImGui frame, built when the pass is added so the image is sized to what it draws; puts the
  // interface's layout on the blackboard.
  void BuildFrame(vorn::FrameBlackboard& blackboard);
  // Warns once when an error left by earlier work is pending.
  void ReportEarlierErrors();
  // Follows the connected display's DPI and focus, which its window keeps from the hooks.
  void PollDisplay();
  void ApplyScale(float scale);

  uint32_t outputWidth_ = 1920;
  uint32_t outputHeight_ = 1080;
  // This frame's image width, and whether its ImGui frame was built.
  uint32_t imageWidth_ = 1920;
  bool built_ = false;
  std::function<void()> uiCallback_;
  vorn::FrameGraphImage outputImage_;
  bool rendererInitialized_ = false;
  vorn::GfxOutputHandle display_;
  float polledDpi_ = 0.0f;
  int polledFocus_ = -1;
  std::atomic<float> uiScale_{1.0f};
  // The style at scale 1; every scale is made from it, never from an already scaled one.
  ImGuiStyle baseStyle_;
  float appliedScale_ = 0.0f;
  std::chrono::steady_clock::time_point lastFrame_{};
};

}  // namespace kavrin
