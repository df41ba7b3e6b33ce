// The interface pass in real frames on llvmpipe and lavapipe under the validation referee: what ImGui
// draws is read back pixel by pixel, input goes in through the adapter as window messages, and the
// theme, the DPI scaling and the error reports are checked. Also the adapter on its own.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "app/IMGuiGLPass.h"
#include "app/ImGuiInputAdapter.h"
#include "app/OutputPass.h"
#include "framework/engine/GraphicsEngine.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "tests/output/FakeWindow.h"
#include "tests/output/OutputFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/vkgl/InteropFixture.h"

namespace kavrin::test {
namespace {

using vorn::Message;
using vorn::MessageType;
using vorn::test::Matches;
using vorn::test::Rgba;

// Theme colours as 8-bit pixels: ImGui rounds each channel (v * 255 + 0.5).
constexpr Rgba kWindowBg{28, 38, 43, 255};
constexpr Rgba kButton{51, 64, 74, 255};
constexpr Rgba kButtonHovered{71, 143, 255, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// Builds a message with only the fields these tests use set; the window pointer stays at its
// default unless a test sets it afterwards.
Message Make(MessageType type, int64_t wParam = 0, int32_t x = 0, int32_t y = 0) {
  Message message;
  message.type = type;
  message.wParam = wParam;
  message.x = x;
  message.y = y;
  return message;
}

// Feeds the adapter singleton directly, with no window, so the message waits in its queue until
// the next Apply.
void Post(MessageType type, int64_t wParam = 0, int32_t x = 0, int32_t y = 0) {
  ImGuiInputAdapter::Get().HandleMessage(Make(type, wParam, x, y));
}

// Sends one Char message per byte, in order.
void Type(const std::string& text) {
  for (char c : text) Post(MessageType::Char, c);
}

// A borderless, square-cornered window along the left edge, as tall as the display.
void Panel(const char* name, float width, const std::function<void()>& content = {}) {
  // Zero border and rounding make the window a plain rectangle, so every pixel of its columns is
  // WindowBg. PopStyleVar(2) below must match these two pushes.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  // The height follows the IO's display size, so the panel always reaches the bottom row of the
  // image.
  ImGui::SetNextWindowSize(ImVec2(width, ImGui::GetIO().DisplaySize.y), ImGuiCond_Always);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  if (content) content();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

// Compares every themed slot exactly, then checks that the slots the theme leaves alone are the
// Table ones and hold the dark style's values.
TEST(KavrinThemeTest, OverwritesFortyEightColoursAndKeepsTheDarkTableColours) {
  struct Expected {
    ImGuiCol slot;
    ImVec4 colour;
  };
  const Expected table[] = {
      {ImGuiCol_Text, {0.95f, 0.96f, 0.98f, 1.00f}},
      {ImGuiCol_TextDisabled, {0.36f, 0.42f, 0.47f, 1.00f}},
      {ImGuiCol_WindowBg, {0.11f, 0.15f, 0.17f, 1.00f}},
      {ImGuiCol_ChildBg, {0.15f, 0.18f, 0.22f, 1.00f}},
      {ImGuiCol_PopupBg, {0.08f, 0.08f, 0.08f, 0.94f}},
      {ImGuiCol_Border, {0.08f, 0.10f, 0.12f, 1.00f}},
      {ImGuiCol_BorderShadow, {0.00f, 0.00f, 0.00f, 0.00f}},
      {ImGuiCol_FrameBg, {0.20f, 0.25f, 0.29f, 1.00f}},
      {ImGuiCol_FrameBgHovered, {0.12f, 0.20f, 0.28f, 1.00f}},
      {ImGuiCol_FrameBgActive, {0.09f, 0.12f, 0.14f, 1.00f}},
      {ImGuiCol_TitleBg, {0.09f, 0.12f, 0.14f, 0.65f}},
      {ImGuiCol_TitleBgActive, {0.08f, 0.10f, 0.12f, 1.00f}},
      {ImGuiCol_TitleBgCollapsed, {0.00f, 0.00f, 0.00f, 0.51f}},
      {ImGuiCol_MenuBarBg, {0.15f, 0.18f, 0.22f, 1.00f}},
      {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.39f}},
      {ImGuiCol_ScrollbarGrab, {0.20f, 0.25f, 0.29f, 1.00f}},
      {ImGuiCol_ScrollbarGrabHovered, {0.18f, 0.22f, 0.25f, 1.00f}},
      {ImGuiCol_ScrollbarGrabActive, {0.09f, 0.21f, 0.31f, 1.00f}},
      {ImGuiCol_CheckMark, {0.28f, 0.56f, 1.00f, 1.00f}},
      {ImGuiCol_SliderGrab, {0.28f, 0.56f, 1.00f, 1.00f}},
      {ImGuiCol_SliderGrabActive, {0.37f, 0.61f, 1.00f, 1.00f}},
      {ImGuiCol_Button, {0.20f, 0.25f, 0.29f, 1.00f}},
      {ImGuiCol_ButtonHovered, {0.28f, 0.56f, 1.00f, 1.00f}},
      {ImGuiCol_ButtonActive, {0.06f, 0.53f, 0.98f, 1.00f}},
      {ImGuiCol_Header, {0.20f, 0.25f, 0.29f, 0.55f}},
      {ImGuiCol_HeaderHovered, {0.26f, 0.59f, 0.98f, 0.80f}},
      {ImGuiCol_HeaderActive, {0.26f, 0.59f, 0.98f, 1.00f}},
      {ImGuiCol_Separator, {0.20f, 0.25f, 0.29f, 1.00f}},
      {ImGuiCol_SeparatorHovered, {0.10f, 0.40f, 0.75f, 0.78f}},
      {ImGuiCol_SeparatorActive, {0.10f, 0.40f, 0.75f, 1.00f}},
      {ImGuiCol_ResizeGrip, {0.26f, 0.59f, 0.98f, 0.25f}},
      {ImGuiCol_ResizeGripHovered, {0.26f, 0.59f, 0.98f, 0.67f}},
      {ImGuiCol_ResizeGripActive, {0.26f, 0.59f, 0.98f, 0.95f}},
      {ImGuiCol_Tab, {0.11f, 0.15f, 0.17f, 1.00f}},
      {ImGuiCol_TabHovered, {0.26f, 0.59f, 0.98f, 0.80f}},
      {ImGuiCol_TabActive, {0.20f, 0.25f, 0.29f, 1.00f}},
      {ImGuiCol_TabUnfocused, {0.11f, 0.15f, 0.17f, 1.00f}},
      {ImGuiCol_TabUnfocusedActive, {0.11f, 0.15f, 0.17f, 1.00f}},
      {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.00f}},
      {ImGuiCol_PlotLinesHovered, {1.00f, 0.43f, 0.35f, 1.00f}},
      {ImGuiCol_PlotHistogram, {0.90f, 0.70f, 0.00f, 1.00f}},
      {ImGuiCol_PlotHistogramHovered, {1.00f, 0.60f, 0.00f, 1.00f}},
      {ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
      {ImGuiCol_DragDropTarget, {1.00f, 1.00f, 0.00f, 0.90f}},
      {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1.00f}},
      {ImGuiCol_NavWindowingHighlight, {1.00f, 1.00f, 1.00f, 0.70f}},
      {ImGuiCol_NavWindowingDimBg, {0.80f, 0.80f, 0.80f, 0.20f}},
      {ImGuiCol_ModalWindowDimBg, {0.80f, 0.80f, 0.80f, 0.35f}},
  };
  // Keeps the table in step with the count in the test's name: a slot added or dropped fails here
  // first.
  ASSERT_EQ(std::size(table), 48u);
  // Start from a light style, so a slot the theme forgot shows up as light rather than as dark.
  ImGuiStyle style;
  ImGui::StyleColorsLight(&style);
  ApplyKavrinTheme(style);
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);

  // Marks the slots the table covers; the second loop visits only the rest.
  bool themed[ImGuiCol_COUNT] = {};
  for (const Expected& entry : table) {
    SCOPED_TRACE(ImGui::GetStyleColorName(entry.slot));
    themed[entry.slot] = true;
    const ImVec4& got = style.Colors[entry.slot];
    EXPECT_EQ(got.x, entry.colour.x);
    EXPECT_EQ(got.y, entry.colour.y);
    EXPECT_EQ(got.z, entry.colour.z);
    EXPECT_EQ(got.w, entry.colour.w);
  }
  int kept = 0;
  for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
    if (themed[slot]) continue;
    SCOPED_TRACE(ImGui::GetStyleColorName(slot));
    ++kept;
    // rfind with position 0 succeeds only at index 0, so this holds only for a name that begins
    // with "Table".
    EXPECT_EQ(std::string(ImGui::GetStyleColorName(slot)).rfind("Table", 0), 0u);
    EXPECT_EQ(style.Colors[slot].x, dark.Colors[slot].x);
    EXPECT_EQ(style.Colors[slot].y, dark.Colors[slot].y);
    EXPECT_EQ(style.Colors[slot].z, dark.Colors[slot].z);
    EXPECT_EQ(style.Colors[slot].w, dark.Colors[slot].w);
  }
  // ImGuiCol_COUNT minus the 48 themed slots must leave exactly these five.
  EXPECT_EQ(kept, 5);
}

// What the output pass composites of the interface: every pixel a command may touch, nothing more.
TEST(InterfaceDrawnAreaTest, CoversEveryTriangleInsideItsClipRectangleRoundedOutOnTheDisplay) {
  // One draw command: an optional rectangle of geometry, the clip rectangle ImGui would give it,
  // and whether it is a user callback.
  struct Command {
    ImVec4 quad;  // a rectangle of two triangles: x0, y0, x1, y1; none when empty
    ImVec4 clip;
    bool callback = false;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Command>> lists;
    InterfaceDrawnArea expected;
  };
  // "none" has x1 equal to x0, so a command built from it gets no vertices and ElemCount stays
  // zero.
  const ImVec4 display{0, 0, 1280, 720}, none{0, 0, 0, 0};
  // Worked cases: 10.5, 20.25, 30.5, 40.75 floors to 10, 20 and ceils to 31, 41. A quad at
  // 600..700 clipped to 0..100 adds nothing. -20..9000 is clamped to 0..1280 by 0..720. A callback
  // widens the area to the full display.
  const Case cases[] = {
      {"nothing drawn", {}, {0, 0, 0, 0}},
      {"only empty commands", {{{none, {0, 0, 50, 50}}}}, {0, 0, 0, 0}},
      // A window's background is clipped to the whole display but covers only the panel.
      {"the panel", {{{{0, 0, 360, 720}, display}, {{8, 20, 300, 40}, {4, 0, 356, 720}}}}, {0, 0, 360, 720}},
      {"cut to the clip rectangle", {{{{0, 0, 360, 720}, {0, 0, 200, 100}}}}, {0, 0, 200, 100}},
      {"fractions round outwards", {{{{10.5f, 20.25f, 30.5f, 40.75f}, display}}}, {10, 20, 31, 41}},
      {"union over lists",
       {{{{0, 0, 10, 10}, display}}, {{{500, 300, 520, 310}, display}, {none, {5, 5, 6, 6}}}},
       {0, 0, 520, 310}},
      {"clipped away entirely",
       {{{{0, 0, 10, 10}, display}, {{600, 600, 700, 700}, {0, 0, 100, 100}}}},
       {0, 0, 10, 10}},
      {"kept on the display", {{{{-20, -5, 9000, 9000}, {-20, -5, 9000, 9000}}}}, {0, 0, 1280, 720}},
      {"a callback may draw anywhere", {{{{0, 0, 10, 10}, display}, {none, none, true}}}, {0, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds fresh draw lists on a shared-data block of its own, owned by the
    // unique_ptrs until the case ends.
    ImDrawListSharedData shared;
    std::vector<std::unique_ptr<ImDrawList>> lists;
    std::vector<ImDrawList*> pointers;
    for (const std::vector<Command>& commands : c.lists) {
      lists.push_back(std::make_unique<ImDrawList>(&shared));
      ImDrawList& list = *lists.back();
      for (const Command& command : commands) {
        ImDrawCmd added;
        added.ClipRect = command.clip;
        // Setting the offsets to the buffer sizes so far makes this command's indices, 0 to 3,
        // address its own four corners counted from VtxOffset.
        added.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
        added.VtxOffset = static_cast<unsigned>(list.VtxBuffer.Size);
        const bool empty = command.quad.z <= command.quad.x;
        if (!empty) {
          for (ImVec2 corner : {ImVec2(command.quad.x, command.quad.y), ImVec2(command.quad.z, command.quad.y),
                                ImVec2(command.quad.z, command.quad.w), ImVec2(command.quad.x, command.quad.w)}) {
            ImDrawVert vertex{};
            vertex.pos = corner;
            list.VtxBuffer.push_back(vertex);
          }
          // Two triangles, 0-1-2 and 0-2-3, that together cover the rectangle.
          for (ImDrawIdx index : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(index);
          added.ElemCount = 6;
        }
        // Any non-null callback marks the command; the lambda itself never runs here.
        if (command.callback) added.UserCallback = [](const ImDrawList*, const ImDrawCmd*) {};
        list.CmdBuffer.push_back(added);
      }
      pointers.push_back(&list);
    }
    ImDrawData data;
    // The pointers vector owns nothing and must outlive data, which only borrows its array.
    data.Valid = true;
    data.CmdLists = pointers.data();
    data.CmdListsCount = static_cast<int>(pointers.size());
    // The display size passed here is the bound that the "kept on the display" and callback cases
    // are clamped to.
    const InterfaceDrawnArea area = DrawnArea(data, 1280, 720);
    EXPECT_EQ(area.x0, c.expected.x0);
    EXPECT_EQ(area.y0, c.expected.y0);
    EXPECT_EQ(area.x1, c.expected.x1);
    EXPECT_EQ(area.y1, c.expected.y1);
  }
}

// The adapter alone, against an IO of its own.
class ImGuiInputAdapterTest : public ::testing::Test {
 protected:
  // The adapter is a process-wide singleton, so it is reset on both sides to keep queued input
  // from leaking between tests.
  void SetUp() override { adapter_.Reset(); }
  void TearDown() override { adapter_.Reset(); }
  ImGuiInputAdapter& adapter_ = ImGuiInputAdapter::Get();
  // A separate IO that nothing else touches, so each Apply's effect can be read off exactly.
  ImGuiIO io_;
};

TEST_F(ImGuiInputAdapterTest, APressAndItsReleaseInOneBatchReachImGuiInTwoFrames) {
  Post(MessageType::KeyDown, 0x08);
  Post(MessageType::KeyUp, 0x08);
  Post(MessageType::MouseButtonDown, 0, 10, 20);
  // The press and release of 0x08 cannot land in one frame: the first Apply applies the press and
  // stops, leaving the release and the mouse press queued.
  adapter_.Apply(io_);
  EXPECT_TRUE(io_.KeysDown[0x08]);
  // Two left: the key release and the mouse press.
  EXPECT_EQ(adapter_.Pending(), 2u);
  adapter_.Apply(io_);
  EXPECT_FALSE(io_.KeysDown[0x08]);
  EXPECT_TRUE(io_.MouseDown[0]);
  EXPECT_EQ(io_.MousePos.x, 10.0f);
  EXPECT_EQ(io_.MousePos.y, 20.0f);

  // The release, then a move: the press was seen at (10, 20); the move waits for the frame after the release.
  Post(MessageType::MouseButtonUp, 0, 10, 20);
  Post(MessageType::MouseMove, 0, 300, 40);
  adapter_.Apply(io_);
  EXPECT_FALSE(io_.MouseDown[0]);
  EXPECT_EQ(io_.MousePos.x, 10.0f);
  adapter_.Apply(io_);
  EXPECT_EQ(io_.MousePos.x, 300.0f);
  EXPECT_EQ(adapter_.Pending(), 0u);

  // An auto-repeat of a held key changes nothing and holds nothing up.
  Post(MessageType::KeyDown, 0x25);
  adapter_.Apply(io_);
  // A second KeyDown for a key already down counts as a repeat, so it does not split the batch:
  // the Char is applied in this same Apply.
  Post(MessageType::KeyDown, 0x25);
  Post(MessageType::Char, 'q');
  adapter_.Apply(io_);
  EXPECT_TRUE(io_.KeysDown[0x25]);
  ASSERT_EQ(io_.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io_.InputQueueCharacters[0], 'q');
}

TEST_F(ImGuiInputAdapterTest, ModifiersFollowEitherSideAndFocusLossReleasesThem) {
  struct Case {
    int64_t key;
    bool ImGuiIO::*flag;
  };
  const Case cases[] = {{0x10, &ImGuiIO::KeyShift}, {0xA0, &ImGuiIO::KeyShift}, {0xA1, &ImGuiIO::KeyShift},
                        {0x11, &ImGuiIO::KeyCtrl},  {0xA2, &ImGuiIO::KeyCtrl},  {0xA3, &ImGuiIO::KeyCtrl},
                        {0x12, &ImGuiIO::KeyAlt},   {0xA4, &ImGuiIO::KeyAlt},   {0xA5, &ImGuiIO::KeyAlt},
                        {0x5B, &ImGuiIO::KeySuper}, {0x5C, &ImGuiIO::KeySuper}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Post(MessageType::KeyDown, c.key);
    adapter_.Apply(io_);
    EXPECT_TRUE(io_.*c.flag);
    // The sum of the four flags is 1, so each key sets only its own modifier, whether the generic
    // or a side-specific code is used.
    EXPECT_EQ(io_.KeyShift + io_.KeyCtrl + io_.KeyAlt + io_.KeySuper, 1);
    Post(MessageType::KeyUp, c.key);
    adapter_.Apply(io_);
    EXPECT_FALSE(io_.*c.flag);
  }
  // A key released while another window has the focus never reports its release here.
  Post(MessageType::KeyDown, 0xA2);
  Post(MessageType::KeyDown, 'A');
  adapter_.Apply(io_);
  ASSERT_TRUE(io_.KeyCtrl);
  // KillFocus clears every held key and modifier and sets AppFocusLost, all in the frame it is
  // applied.
  Post(MessageType::KillFocus);
  adapter_.Apply(io_);
  EXPECT_FALSE(io_.KeyCtrl);
  EXPECT_FALSE(io_.KeysDown['A']);
  EXPECT_TRUE(io_.AppFocusLost);
}

// One Char through the window gives one pending message, not two, so the second Connect adds no
// second hook.
TEST_F(ImGuiInputAdapterTest, ConnectingAWindowTwiceAddsTheHookOnce) {
  vorn::FakeWindow window;
  adapter_.Connect(window);
  adapter_.Connect(window);
  Message text = Make(MessageType::Char, 'k');
  text.window = &window;
  window.HandleMessage(text);
  EXPECT_EQ(adapter_.Pending(), 1u);
  // After the hook is removed, the same message adds nothing to the queue.
  window.RemoveProcedureHook(&adapter_);
  window.HandleMessage(text);
  EXPECT_EQ(adapter_.Pending(), 1u);
}

class IMGuiGLPassTest : public vorn::test::InteropFixture {
 protected:
  void SetUp() override {
    InteropFixture::SetUp();
    // InteropFixture::SetUp can fail with a fatal failure and leave manager_ unusable, so the pass
    // is only created on success.
    if (HasFatalFailure()) return;
    pass_ = std::make_unique<IMGuiGLPass>(*manager_);
  }
  void TearDown() override {
    // The context is made current again before the pass is destroyed, because a test can leave
    // another context current; then the adapter singleton is cleared for the next test.
    if (context_ && !context_->IsCurrent()) context_->MakeCurrent();
    pass_.reset();
    ImGuiInputAdapter::Get().Reset();
    InteropFixture::TearDown();
  }

  void UseSize(uint32_t width, uint32_t height) {
    // The pass and the fixture's offscreen output must agree on the size, or the read-back would
    // not line up with what ImGui was told.
    pass_->SetOutputSize(width, height);
    SetOutputSize(width, height);
  }
  // The interface image is only as wide as what it drew: shown at its own size, in the top-left corner.
  bool Frame() {
    return RenderFrame([&](vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
      pass_->AddToFrameGraph(graph, blackboard);
      CopyFrom(*pass_, true);
    });
  }

  std::unique_ptr<IMGuiGLPass> pass_;
};

TEST_F(IMGuiGLPassTest, WithoutACallbackTheImageIsTransparent) {
  {
    vorn::LogCapture log;
    // The log is captured only around Initialize, so exactly these two lines are expected.
    ASSERT_TRUE(pass_->Initialize());
    EXPECT_EQ(log.LevelledLines(),
              (std::vector<std::string>{"INFO: Initializing IMGuiGLPass", "INFO:   Initialization succeeded."}));
  }
  UseSize(48, 24);
  // Two frames, so that whatever the first frame sets up is behind the read-back.
  for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(Frame());
  EXPECT_FALSE(pass_->GetOutputImage().IsNull());
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return kClear; }));
}

// The panel is 360 s pixels wide at every DPI: the interface is scaled once, by the UI scale, and its
// coordinates stay pixels.
TEST_F(IMGuiGLPassTest, APanelOfItsWidthInScaledUnitsFillsExactlyItsColumns) {
  ASSERT_TRUE(pass_->Initialize());
  UseSize(800, 72);
  float scaleSeen = 0.0f;
  pass_->SetUICallback([&] {
    scaleSeen = pass_->GetUIScale();
    Panel("Panel", 360.0f * scaleSeen);
  });
  // 96 DPI comes last again, to show that the scale goes back down to 1.0 as well as up.
  const std::pair<int, float> cases[] = {{96, 1.0f}, {144, 1.5f}, {192, 2.0f}, {96, 1.0f}};
  for (auto [dpi, scale] : cases) {
    SCOPED_TRACE(dpi);
    // The DPI message goes through the adapter, and the new scale shows up in the very frame
    // rendered next.
    Post(MessageType::DpiChanged, dpi);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(scaleSeen, scale);
    EXPECT_EQ(pass_->GetUIScale(), scale);
    EXPECT_EQ(ImGui::GetIO().FontGlobalScale, scale);
    // The framebuffer scale stays 1, so ImGui's coordinates are image pixels and the 360 × scale
    // columns are exact.
    EXPECT_EQ(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
    const uint32_t columns = static_cast<uint32_t>(360.0f * scale);
    // The image covers the drawn columns, widened to a multiple of 256 within the display.
    EXPECT_EQ(pass_->GetOutputSize().width, std::min(800u, (columns + 255) / 256 * 256));
    EXPECT_EQ(pass_->GetOutputSize().height, 72u);
    EXPECT_TRUE(Matches(ReadOutput(), [&](uint32_t x, uint32_t) { return x < columns ? kWindowBg : kClear; }));
  }
}

TEST_F(IMGuiGLPassTest, AClickLandsWhereTheButtonIsDrawnAtEveryDpi) {
  ASSERT_TRUE(pass_->Initialize());
  UseSize(800, 200);
  int clicks = 0;
  pass_->SetUICallback([&] {
    const float s = pass_->GetUIScale();
    Panel("Clicks", 360.0f * s, [&] {
      ImGui::SetCursorScreenPos(ImVec2(100.0f * s, 40.0f * s));
      if (ImGui::Button("##hit", ImVec2(80.0f * s, 30.0f * s))) ++clicks;
    });
  });
  for (auto [dpi, s] : {std::pair{96, 1.0f}, {144, 1.5f}, {192, 2.0f}}) {
    SCOPED_TRACE(dpi);
    clicks = 0;
    // The pointer goes back to the corner first, so a hover left over from the previous DPI does
    // not colour the first read-back.
    Post(MessageType::MouseMove, 0, 0, 0);
    Post(MessageType::DpiChanged, dpi);
    ASSERT_TRUE(Frame());
    // At 144 DPI (s = 1.5) the button spans x 150..269 and y 60..104, and the middle row is 82.
    const int32_t left = static_cast<int32_t>(100 * s), top = static_cast<int32_t>(40 * s);
    const int32_t right = static_cast<int32_t>(180 * s), bottom = static_cast<int32_t>(70 * s);
    const int32_t midY = (top + bottom) / 2;
    // Drawn where placed, in pixels: the button's row and column, and the panel around it.
    auto rowIs = [&](const vorn::test::Picture& picture, Rgba inside) {
      // Two panel columns are also checked on each side, so a button drawn one pixel too wide or
      // too far over fails.
      for (int32_t x = left - 2; x < right + 2; ++x) {
        const Rgba want = x >= left && x < right ? inside : kWindowBg;
        if (picture.At(x, midY) != want)
          return ::testing::AssertionFailure() << "x " << x << ": " << picture.At(x, midY);
      }
      // The rows just above top and at bottom must be panel, and top and bottom - 1 must be
      // button, which pins the height exactly.
      if (picture.At(left, top - 1) != kWindowBg || picture.At(left, top) != inside ||
          picture.At(left, bottom - 1) != inside || picture.At(left, bottom) != kWindowBg)
        return ::testing::AssertionFailure() << "top or bottom edge";
      return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(rowIs(ReadOutput(), kButton));

    // A press just left of the button is the panel's.
    Post(MessageType::MouseButtonDown, 0, left - 1, midY);
    ASSERT_TRUE(Frame());
    Post(MessageType::MouseButtonUp, 0, left - 1, midY);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(clicks, 0);

    // Hovering its first column lights exactly the drawn button; a click there presses it.
    Post(MessageType::MouseMove, 0, left, midY);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(rowIs(ReadOutput(), kButtonHovered));
    Post(MessageType::MouseButtonDown, 0, left, midY);
    // Both messages go in one batch; the adapter splits them, so two frames pass before the button
    // reports the click.
    Post(MessageType::MouseButtonUp, 0, left, midY);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(clicks, 1);
  }
}

TEST_F(IMGuiGLPassTest, TypedTextAndEditingKeysReachAnInputText) {
  ASSERT_TRUE(pass_->Initialize());
  UseSize(400, 64);
  char text[32] = "";
  bool focus = true;
  pass_->SetUICallback([&] {
    Panel("Typing", 360.0f, [&] {
      // Focus is asked for on the first frame only; asking on every frame would keep resetting the
      // field.
      if (focus) ImGui::SetKeyboardFocusHere();
      focus = false;
      ImGui::InputText("##text", text, sizeof(text));
    });
  });
  // Two frames let the keyboard focus settle before any text is sent.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  Type("Kav");
  ASSERT_TRUE(Frame());
  EXPECT_STREQ(text, "Kav");

  struct Step {
    std::vector<Message> messages;
    const char* expected;
  };
  // Traced from the expected texts: 0x08 deletes the last character; 0x24 puts the cursor at the
  // start, so Z goes in front; 0x23, 0x25, 0x2E end up deleting the a after K; and holding 0xA2
  // with A, then typing x, replaces everything with x.
  const Step steps[] = {
      {{Make(MessageType::KeyDown, 0x08), Make(MessageType::KeyUp, 0x08)}, "Ka"},
      {{Make(MessageType::KeyDown, 0x24), Make(MessageType::KeyUp, 0x24), Make(MessageType::Char, 'Z')}, "ZKa"},
      // ImGui takes one movement key per frame: each press waits for the previous release.
      {{Make(MessageType::KeyDown, 0x23), Make(MessageType::KeyUp, 0x23), Make(MessageType::KeyDown, 0x25),
        Make(MessageType::KeyUp, 0x25), Make(MessageType::KeyDown, 0x2E), Make(MessageType::KeyUp, 0x2E)},
       "ZK"},
      {{Make(MessageType::KeyDown, 0xA2), Make(MessageType::KeyDown, 'A'), Make(MessageType::KeyUp, 'A'),
        Make(MessageType::KeyUp, 0xA2), Make(MessageType::Char, 'x')},
       "x"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.expected);
    for (const Message& message : step.messages) ImGuiInputAdapter::Get().HandleMessage(message);
    // Frames run until the adapter has handed over everything, capped at six, and the extra frame
    // after that lets the field act on the last input.
    for (int frame = 0; frame < 6 && ImGuiInputAdapter::Get().Pending() > 0; ++frame) ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_STREQ(text, step.expected);
  }
}

TEST_F(IMGuiGLPassTest, AnOpenGLErrorLeftBeforeThePassIsReportedOnceAndCleared) {
  ASSERT_TRUE(pass_->Initialize());
  UseSize(32, 32);
  // Two warm-up frames keep any start-up messages out of the capture below.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  vorn::LogCapture log;
  glEnable(0xFFFF);  // GL_INVALID_ENUM, 1280
  // The same error is raised twice, but the expected log holds the code 1280 once.
  glEnable(0xFFFF);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(log.Messages(vorn::LogWarning),
            (std::vector<std::string>{"Encountered OpenGL error: 1280",
                                      "vorn::IMGuiGLPass::RenderGL: Uncaught opengl error encountered."}));
  log.Clear();
  ASSERT_TRUE(Frame());
  EXPECT_EQ(log.Count(vorn::LogWarning), 0u);
  // The error left before the pass is gone after it, so the pass read and cleared it rather than
  // leaving it for the next GL user.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The first output is a display: the pass hooks its window once however often it is initialised, takes
// its DPI, and follows the DPI the window later reports (the window keeps that message from its hooks).
TEST_F(IMGuiGLPassTest, FollowsTheFirstDisplaysWindow) {
  vorn::FakeSwapchainControl control;
  control.acquireSucceeds = false;  // the fake has no image to draw into: frames render the offscreen output
  vorn::FakeWindow* window = nullptr;
  vorn::GfxOutputCreateInfoDisplay info;
  info.rect = {0, 0, 640, 480};
  info.windowFactory = [&](const vorn::GfxRect& rect, const std::string& title, bool borderless, void*) {
    // The fake window reports 144 DPI, which is where the 1.5 scale expected after Initialize
    // comes from.
    auto made = std::make_unique<vorn::FakeWindow>(rect, 144.0f, title, borderless);
    made->makeSwapchain = [&](vorn::Logger*, vorn::VulkanDevice&, const vorn::SwapchainSettings&) {
      return std::make_unique<vorn::FakeSwapchain>(control);
    };
    window = made.get();
    return made;
  };
  const vorn::GfxOutputHandle display = engine_->Outputs().CreateOutput(info);
  ASSERT_TRUE(display.IsValid());
  // Making the offscreen output again moves the display into the first slot.
  UseSize(400, 64);
  // The pass reads the first output in this list, so the display must be at the front before
  // Initialize.
  ASSERT_EQ(engine_->Outputs().ListOutputs().front(), display);

  ASSERT_TRUE(pass_->Initialize());
  // Initializing twice is the point: the single q typed later shows up as "q", not "qq", so the
  // window's hook is there only once.
  ASSERT_TRUE(pass_->Initialize());
  EXPECT_EQ(pass_->GetUIScale(), 1.5f);
  char text[16] = "";
  bool focus = true;
  pass_->SetUICallback([&] {
    Panel("Display", 360.0f * pass_->GetUIScale(), [&] {
      if (focus) ImGui::SetKeyboardFocusHere();
      focus = false;
      ImGui::InputText("##display", text, sizeof(text));
    });
  });
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  Message typed = Make(MessageType::Char, 'q');
  typed.window = window;
  // The message enters through the window's own procedure, so it reaches the adapter only through
  // the hook the pass installed.
  window->HandleMessage(typed);
  ASSERT_TRUE(Frame());
  EXPECT_STREQ(text, "q");
  EXPECT_EQ(pass_->GetUIScale(), 1.5f);

  Message dpi = Make(MessageType::DpiChanged, 192);
  dpi.window = window;
  // 192 DPI from the window gives scale 2.0 on the next frame, without any direct call to the
  // adapter.
  window->HandleMessage(dpi);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(pass_->GetUIScale(), 2.0f);
}

}  // namespace
}  // namespace kavrin::test
