// The control panel on its own: fed a view, driven through Dear ImGui's input in a headless context (a built
// font atlas, no renderer, no window, no plugin), and read back through the actions it returns.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <optional>
#include <set>

#include "app/ControlPanel.h"
#include "app/FFGLCodes.h"

namespace kavrin {
namespace {

using namespace panel;

// These only need to be distinct indices into KeysDown. SetUp ties Dear ImGui's keys to them
// through KeyMap.
constexpr int kEnterKey = 13;
constexpr int kEndKey = 35;
constexpr int kAKey = 65;

// The order must match the panel's drawing order, because the new-label test expects its reports
// in this order.
const char* const kSections[] = {"Inputs", "Plugin Info", "Parameters",  "Colour", "Switches",
                                 "Time",   "Tempo",       "State Check", "Timing", "OpenGL Messages"};

// Builds a visible parameter. Fields not set here keep their defaults.
PanelParameter Shown(uint32_t type, const std::string& name, float number = 0.0f, const std::string& group = {}) {
  PanelParameter parameter;
  parameter.type = type;
  parameter.name = name;
  parameter.number = number;
  parameter.group = group;
  parameter.shown = true;
  return parameter;
}

// Indices of the sample view's parameters.
enum : uint32_t { kEnabled, kTrigger, kSize, kMode, kCaption, kHidden, kRed, kGreen, kBlue, kAlpha, kLate };

// The view has one hidden parameter, four colour parameters in a "Colour" group and a check box in
// a "Switches" group. Diagnostics are present and every section is open, so everything the view
// holds is drawn. Mode's number 0.5 matches its middle element.
PanelView SampleView() {
  PanelView view;
  view.pluginPath = "/plugins/Sample.so";
  view.input1Path = "/images/one.png";
  view.input2Path = "/images/two.png";
  view.info = FFGLInfo{2, 1, {'S', 'M', 'P', 'L'}, "Sample", FFGLEffect};
  view.parameters.push_back(Shown(FFGLBoolean, "Enabled", 1.0f));
  view.parameters.push_back(Shown(FFGLEvent, "Trigger"));
  PanelParameter size = Shown(FFGLStandard, "Size", 4.0f);
  size.minimum = 2.0f;
  size.maximum = 10.0f;
  view.parameters.push_back(size);
  PanelParameter mode = Shown(FFGLOption, "Mode", 0.5f);
  mode.elementNames = {"Low", "Middle", "High"};
  mode.elementValues = {0.0f, 0.5f, 1.0f};
  view.parameters.push_back(mode);
  PanelParameter caption = Shown(FFGLText, "Caption");
  caption.text = "hello";
  view.parameters.push_back(caption);
  PanelParameter hidden = Shown(FFGLStandard, "Hidden");
  hidden.shown = false;
  view.parameters.push_back(hidden);
  view.parameters.push_back(Shown(FFGLRed, "Red", 1.0f, "Colour"));
  view.parameters.push_back(Shown(FFGLGreen, "Green", 0.5f, "Colour"));
  view.parameters.push_back(Shown(FFGLBlue, "Blue", 0.0f, "Colour"));
  view.parameters.push_back(Shown(FFGLAlpha, "Alpha", 1.0f, "Colour"));
  view.parameters.push_back(Shown(FFGLBoolean, "Late", 0.0f, "Switches"));
  view.diagnostics.emplace();
  for (const char* label : kSections) view.openStates[label] = true;
  return view;
}

// Joins the descriptions for failure messages. The qualified call reaches the single-action
// overload, not this one.
std::string Describe(const std::vector<PanelAction>& actions) {
  std::string text;
  for (const PanelAction& action : actions) text += kavrin::Describe(action) + "; ";
  return text;
}

class ControlPanelTest : public ::testing::Test {
 public:
  // The previous context is saved for TearDown. Null file names keep Dear ImGui from reading or
  // writing settings or logs. The tall display lets the whole panel fit, so sweeps reach every
  // row. Building the font atlas is required before NewFrame. One frame is drawn so that the panel
  // window exists for Panel().
  void SetUp() override {
    previous_ = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 2400.0f);
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_End] = kEndKey;
    io.KeyMap[ImGuiKey_A] = kAKey;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    view_ = SampleView();
    Frame();
  }
  void TearDown() override {
    ImGui::DestroyContext(imgui_);
    ImGui::SetCurrentContext(previous_);
  }

  // One frame; its actions are added to taken_.
  void Frame() {
    // NewFrame requires a positive time step.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    std::vector<PanelAction> actions = panel_.Draw(view_);
    ImGui::Render();
    taken_.insert(taken_.end(), actions.begin(), actions.end());
  }
  // Hands over and clears every action gathered since the last call.
  std::vector<PanelAction> Take() {
    std::vector<PanelAction> taken;
    taken.swap(taken_);
    return taken;
  }
  ImGuiWindow* Panel() { return ImGui::FindWindowByName("Main Window"); }
  // Rebuilds the ID that the panel's widget gets when the parameter index is pushed as an int
  // directly under the window and the label is hashed on top. If the panel nests its IDs
  // differently, Find returns nothing for these.
  ImGuiID ParameterItem(uint32_t index, const char* label) {
    const int id = static_cast<int>(index);
    return ImHashStr(label, 0, ImHashData(&id, sizeof(id), Panel()->ID));
  }
  ImGuiID PanelItem(const char* label) { return ImHashStr(label, 0, Panel()->ID); }
  // What is hovered at each height down a column, 2 pixels apart.
  std::vector<std::pair<float, ImGuiID>> Sweep(float x, float top, float bottom) {
    std::vector<std::pair<float, ImGuiID>> hovered;
    for (float y = top; y < bottom; y += 2.0f) {
      ImGui::GetIO().MousePos = ImVec2(x, y);
      Frame();
      hovered.emplace_back(y, ImGui::GetCurrentContext()->HoveredId);
    }
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return hovered;
  }
  std::set<ImGuiID> Seen() {
    std::set<ImGuiID> seen;
    // Sweeps one column from the top to 40 pixels below the lowest drawn content. Only items that
    // cross x = 20 can be seen.
    for (const auto& [y, id] : Sweep(20.0f, 1.0f, Panel()->DC.CursorMaxPos.y + 40.0f)) seen.insert(id);
    return seen;
  }
  // Returns the first height at which the item is hovered.
  std::optional<ImVec2> Find(ImGuiID item, float x = 20.0f) {
    for (const auto& [y, id] : Sweep(x, 1.0f, Panel()->DC.CursorMaxPos.y + 40.0f))
      if (id == item) return ImVec2(x, y);
    return std::nullopt;
  }
  // The mouse is moved in a frame of its own so the item is hovered before the button goes down.
  void Press(ImVec2 at, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame();
    io.MouseDown[button] = true;
    Frame();
  }
  void Release(int button = 0) {
    ImGui::GetIO().MouseDown[button] = false;
    Frame();
  }
  void Click(ImVec2 at, int button = 0) {
    Press(at, button);
    Release(button);
  }
  // Down for one frame and up for the next, so the press registers once.
  void Key(int key) {
    ImGui::GetIO().KeysDown[key] = true;
    Frame();
    ImGui::GetIO().KeysDown[key] = false;
    Frame();
  }
  // The queued characters are consumed together in one frame.
  void Type(const std::string& text) {
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    Frame();
  }
  // Replaces a text field's whole text and presses Enter.
  void Retype(ImVec2 field, const std::string& text) {
    // Ctrl+A selects all of the field's text, so the typed text replaces it rather than being
    // appended.
    Click(field);
    ImGui::GetIO().KeyCtrl = true;
    Key(kAKey);
    ImGui::GetIO().KeyCtrl = false;
    Type(text);
    Key(kEnterKey);
  }

  ImGuiContext* previous_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  ControlPanel panel_;
  PanelView view_;
  std::vector<PanelAction> taken_;
};

TEST_F(ControlPanelTest, EachWidgetAsksForItsChangeAndChangesNothingItself) {
  const struct Case {
    const char* what;
    // A function of the fixture, because item IDs depend on the panel window, which only exists
    // after SetUp.
    ImGuiID (*item)(ControlPanelTest&);
    int button;
    std::vector<PanelAction> actions;
  } cases[] = {
      {"check box",
       [](ControlPanelTest& t) { return t.ParameterItem(kEnabled, "Enabled"); },
       0,
       {SetNumber{kEnabled, 0.0f}}},
      {"check box, right click",
       [](ControlPanelTest& t) { return t.ParameterItem(kEnabled, "Enabled"); },
       1,
       {ResetValue{kEnabled}}},
      {"event button",
       [](ControlPanelTest& t) { return t.ParameterItem(kTrigger, "Trigger"); },
       0,
       {PressEvent{kTrigger}}},
      {"slider, right click",
       [](ControlPanelTest& t) { return t.ParameterItem(kSize, "Size"); },
       1,
       {ResetValue{kSize}}},
      {"option list, right click",
       [](ControlPanelTest& t) { return t.ParameterItem(kMode, "Mode"); },
       1,
       {ResetValue{kMode}}},
      {"text, right click",
       [](ControlPanelTest& t) { return t.ParameterItem(kCaption, "Caption"); },
       1,
       {ResetValue{kCaption}}},
      {"late group's check box",
       [](ControlPanelTest& t) { return t.ParameterItem(kLate, "Late"); },
       0,
       {SetNumber{kLate, 1.0f}}},
      {"section header",
       [](ControlPanelTest& t) { return t.PanelItem("Plugin Info"); },
       0,
       {SetSectionOpen{"Plugin Info", false}}},
      {"group header", [](ControlPanelTest& t) { return t.PanelItem("Colour"); }, 0, {SetSectionOpen{"Colour", false}}},
  };
  for (const Case& c : cases) {
    // Find draws frames, so the actions taken while finding are discarded before the click.
    const std::optional<ImVec2> at = Find(c.item(*this));
    ASSERT_TRUE(at.has_value()) << c.what;
    Take();
    Click(*at, c.button);
    const std::vector<PanelAction> actions = Take();
    EXPECT_EQ(actions, c.actions) << c.what << ": " << Describe(actions);
    // The view is the panel's only source: the next frame draws what it says, asking nothing more.
    Frame();
    EXPECT_TRUE(Take().empty()) << c.what;
  }
}

// The caption holds "hello". End then " world" must yield "hello world", and only after Enter. The
// path rows behave the same way.
TEST_F(ControlPanelTest, TypedPathsAndTextAreAskedForOnlyWithEnter) {
  const std::optional<ImVec2> plugin = Find(PanelItem("Plugin "));
  const std::optional<ImVec2> input2 = Find(PanelItem("Input 2"));
  const std::optional<ImVec2> caption = Find(ParameterItem(kCaption, "Caption"));
  ASSERT_TRUE(plugin && input2 && caption);

  Take();
  Click(*caption);
  Key(kEndKey);
  Type(" world");
  EXPECT_TRUE(Take().empty()) << "before Enter";
  Key(kEnterKey);
  EXPECT_EQ(Take(), (std::vector<PanelAction>{SetText{kCaption, "hello world"}}));

  Retype(*plugin, "/plugins/Other.so");
  EXPECT_EQ(Take(), (std::vector<PanelAction>{SelectPlugin{"/plugins/Other.so"}}));
  Retype(*input2, "/images/three.png");
  EXPECT_EQ(Take(), (std::vector<PanelAction>{SelectInput{2, "/images/three.png"}}));
}

TEST_F(ControlPanelTest, ASliderAsksForValuesWithinTheViewsRangeAndReloadForItsButton) {
  const std::optional<ImVec2> at = Find(ParameterItem(kSize, "Size"));
  ASSERT_TRUE(at.has_value());
  // Dragged far past each end: the range's own ends, whatever the slider's width.
  for (const auto& [x, end] : std::vector<std::pair<float, float>>{{-400.0f, 2.0f}, {2000.0f, 10.0f}}) {
    Take();
    Press(*at);
    ImGui::GetIO().MousePos = ImVec2(x, at->y);
    Frame();
    Frame();
    Release();
    const std::vector<PanelAction> actions = Take();
    ASSERT_FALSE(actions.empty()) << end;
    // Every action during the drag must be a SetNumber for this slider only.
    for (const PanelAction& action : actions) {
      const auto* set = std::get_if<SetNumber>(&action);
      ASSERT_NE(set, nullptr) << kavrin::Describe(action);
      EXPECT_EQ(set->index, kSize);
    }
    EXPECT_EQ(actions.back(), PanelAction(SetNumber{kSize, end})) << Describe(actions);
  }

  // "Reload" sits right of the plugin row's "Browse".
  const std::optional<ImVec2> row = Find(PanelItem("Plugin "));
  ASSERT_TRUE(row.has_value());
  std::optional<ImVec2> reload;
  // Scans leftwards from the panel's right edge along the plugin row until "Reload" is hovered.
  for (float x = Panel()->Pos.x + Panel()->Size.x - 2.0f; x > 0.0f && !reload; x -= 2.0f) {
    ImGui::GetIO().MousePos = ImVec2(x, row->y);
    Frame();
    if (ImGui::GetCurrentContext()->HoveredId == PanelItem("Reload")) reload = ImVec2(x, row->y);
  }
  ASSERT_TRUE(reload.has_value());
  Take();
  Click(*reload);
  EXPECT_EQ(Take(), (std::vector<PanelAction>{Reload{}}));
}

TEST_F(ControlPanelTest, AnOptionIsChosenFromTheViewsElements) {
  const std::optional<ImVec2> at = Find(ParameterItem(kMode, "Mode"));
  ASSERT_TRUE(at.has_value());
  // Clicking the option list opens its popup.
  Click(*at);
  // A new popup is sized in its first frame and shown from the next.
  Frame();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Exactly one popup may be open, and its window is the element list.
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* list = g.OpenPopupStack[0].Window;
  ASSERT_NE(list, nullptr);
  // The elements top to bottom.
  std::vector<std::pair<float, ImGuiID>> rows;
  // Zeros are skipped and consecutive duplicate IDs are merged, so each element row appears once,
  // at its first hovered height.
  for (const auto& [y, id] : Sweep(list->Pos.x + 10.0f, list->Pos.y, list->Pos.y + list->Size.y))
    if (id != 0 && (rows.empty() || rows.back().second != id)) rows.emplace_back(y, id);
  ASSERT_EQ(rows.size(), 3u);
  Take();
  // The third element, "High", has the value 1.0.
  Click(ImVec2(list->Pos.x + 10.0f, rows[2].first));
  EXPECT_EQ(Take(), (std::vector<PanelAction>{SetNumber{kMode, 1.0f}}));
}

TEST_F(ControlPanelTest, HeadersFollowTheViewAndANewLabelIsReportedOnce) {
  // Only what the view says shows: a hidden parameter has no widget, a closed group hides its own.
  std::set<ImGuiID> seen = Seen();
  EXPECT_TRUE(seen.count(ParameterItem(kEnabled, "Enabled")));
  EXPECT_TRUE(seen.count(ParameterItem(kLate, "Late")));
  EXPECT_FALSE(seen.count(ParameterItem(kHidden, "Hidden")));
  // Closing a group hides its parameters but keeps its own header.
  view_.openStates["Switches"] = false;
  seen = Seen();
  EXPECT_TRUE(seen.count(PanelItem("Switches")));
  EXPECT_FALSE(seen.count(ParameterItem(kLate, "Late")));
  // Closing "Parameters" hides every parameter and group header, while later sections such as
  // "State Check" still show.
  view_.openStates["Parameters"] = false;
  seen = Seen();
  EXPECT_FALSE(seen.count(ParameterItem(kEnabled, "Enabled")));
  EXPECT_FALSE(seen.count(PanelItem("Colour")));
  EXPECT_TRUE(seen.count(PanelItem("State Check")));
  Take();

  // A label the view does not hold is drawn open and reported so that it is stored, in drawing order.
  view_.openStates = {{"Parameters", true}};
  Frame();
  std::vector<PanelAction> expected;
  for (const char* label : kSections)
    if (std::string(label) != "Parameters") expected.push_back(SetSectionOpen{label, true});
  EXPECT_EQ(Take(), expected);
}

TEST_F(ControlPanelTest, WithoutAPluginOnlyTheRowsAndHeadersShow) {
  // The view is emptied of everything a plugin supplies, and a reload failure message is set.
  view_.info.reset();
  view_.parameters.clear();
  view_.diagnostics.reset();
  view_.reloadFailure = "The plugin '/plugins/Sample.so' gave no instance (Instantiate failed); it cannot run.";
  const std::set<ImGuiID> seen = Seen();
  for (const char* label : {"Plugin ", "Input 1", "Input 2", "Plugin Info", "Parameters", "Timing"})
    EXPECT_TRUE(seen.count(PanelItem(label))) << label;
  EXPECT_FALSE(seen.count(PanelItem("Colour")));
  // Every label is still in openStates from SampleView, so drawing reports no new section, and the
  // sweep's frames ask for nothing.
  EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace kavrin
