// The control window: its pure rules as tables, and the panel driven headlessly through Dear ImGui (a
// context with a built font atlas and no renderer) on the real application object, which applies what the
// panel asks for between frames, with the test plugin that has a parameter of every type. Widgets are found by moving the mouse down the panel until ImGui
// reports them hovered.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "app/ControlWindow.h"
#include "app/ExampleKavrin.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "dialog/FileBrowserDialog.h"
#include "dialog/FileDialogFilter.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin {
namespace {

using W = ParameterWidget;

// Checks the control window's pure rules through tables: the widget each parameter type gets,
// option labels, the file dialog filter and how a frame is split between panel and plugin. The
// fixture then loads the all-types test plugin into an ExampleKavrin under a headless ImGui
// context and drives the panel one frame at a time. Each Frame draws the panel, applies the
// actions it collected and refills its view, so a click shows its effect only after the frame it
// lands in. Widgets are found by hashing the IDs the panel uses and sweeping the mouse until ImGui
// reports one hovered.
TEST(ChooseParameterWidget, ColourGroupsNeedTheExactTypesInARow) {
  const struct Case {
    const char* what;
    std::vector<uint32_t> types;
    std::vector<ParameterWidget> widgets;  // for each index
  } cases[] = {
      {"rgba group", {2, 3, 4, 203}, {W::RgbaPicker, W::Slider, W::Slider, W::Slider}},
      {"hsba group", {200, 201, 202, 203}, {W::HsbaPicker, W::UnitSlider, W::UnitSlider, W::Slider}},
      {"alpha of another type: four sliders", {2, 3, 4, 10}, {W::Slider, W::Slider, W::Slider, W::Slider}},
      {"hsb with a standard alpha", {200, 201, 202, 10}, {W::UnitSlider, W::UnitSlider, W::UnitSlider, W::Slider}},
      {"group cut off by the end", {0, 2, 3, 4}, {W::CheckBox, W::Slider, W::Slider, W::Slider}},
      {"rgb types in hsb order", {2, 201, 202, 203}, {W::Slider, W::UnitSlider, W::UnitSlider, W::Slider}},
      {"every other type",
       {0, 1, 10, 11, 14, 100, 13, 99},
       {W::CheckBox, W::PushButton, W::Slider, W::Options, W::File, W::Text, W::Label, W::Label}},
  };
  // Each index is asked on its own, so a picker appears only at a group's first index. A group
  // needs the exact four types in order and wholly inside the list; otherwise every index falls
  // back to its plain widget, as the cut-off, reordered and wrong-alpha cases show.
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < c.types.size(); ++i)
      EXPECT_EQ(ChooseParameterWidget(c.types, i), c.widgets[i]) << c.what << ", index " << i;
  }
  // A picker's span of four matches the four-type groups above; a slider spans only its own index.
  EXPECT_EQ(ParameterWidgetSpan(W::RgbaPicker), 4u);
  EXPECT_EQ(ParameterWidgetSpan(W::HsbaPicker), 4u);
  EXPECT_EQ(ParameterWidgetSpan(W::Slider), 1u);
}

TEST(OptionLabel, TheElementWithExactlyTheValueElseTheNumber) {
  const std::vector<std::string> names = {"Off", "Half", "Full"};
  const std::vector<float> values = {0.0f, 0.5f, 1.0f};
  const struct Case {
    float current;
    const char* shown;
  } cases[] = {
      {0.5f, "Half"},      {1.0f, "Full"},           {0.0f, "Off"},
      {0.25f, "0.250000"}, {0.5000001f, "0.500000"}, {-2.0f, "-2.000000"},
  };
  // Only an exact float match picks a name. 0.5000001f is not 0.5f, so it falls back to the number
  // printed with six decimals, "0.500000"; -2, which has no element, is printed the same way.
  for (const Case& c : cases) EXPECT_EQ(OptionLabel(names, values, c.current), c.shown) << c.current;
  // With empty name and value lists there is nothing to match, so the number is always shown.
  EXPECT_EQ(OptionLabel({}, {}, 3.0f), "3.000000");
}

TEST(FileParameterFilter, OneEntryPerExtensionTheDialogUnderstands) {
  // With no extensions the filter is the catch-all ",.*".
  EXPECT_EQ(FileParameterFilter({}), ",.*");
  const std::string filter = FileParameterFilter({"png", "jpg", "TGA"});
  // Each extension gives a name that keeps its case and a braced pattern in lower case, each entry
  // followed by a comma: "TGA" becomes ".TGA File{.tga}".
  EXPECT_EQ(filter, ".png File{.png},.jpg File{.jpg},.TGA File{.tga},");

  // Parsing the built string back shows the dialog reads three filters from it, the third holding
  // only ".tga".
  const vorn::FileDialogFilters parsed = vorn::ParseFileDialogFilter(filter);
  ASSERT_EQ(parsed.filters.size(), 3u);
  EXPECT_EQ(parsed.names[2], ".TGA File");
  EXPECT_EQ(parsed.filters[2].extensions, std::vector<std::string>{".tga"});
  EXPECT_TRUE(parsed.Accepts(0, "picture.png"));
  // Filter 0 is the png one, so a .jpg is refused under it.
  EXPECT_FALSE(parsed.Accepts(0, "picture.jpg"));
  // Without extensions every file is offered.
  const vorn::FileDialogFilters all = vorn::ParseFileDialogFilter(FileParameterFilter({}));
  EXPECT_TRUE(all.Accepts(0, "anything.bin"));
}

// One output of the given size; for a source this size becomes the whole window in the plan.
vorn::OutputSetup OneOutput(uint32_t width, uint32_t height) {
  vorn::OutputSetup setup;
  setup.Add({1, 1}, width, height, vorn::FrameGraphImage{});
  return setup;
}

TEST(PlanFrame, SourcesFillTheAreaBesideThePanelOthersTakeInput1) {
  // The narrow and exact windows are at most the 360-pixel panel wide, to show the floor on the
  // plugin's width.
  const vorn::OutputSetup wide = OneOutput(1920, 1080), narrow = OneOutput(300, 200), exact = OneOutput(360, 200);
  const struct Case {
    const char* what;
    const vorn::OutputSetup* setup;
    float scale;
    bool source;
    FramePlan plan;
  } cases[] = {
      {"source at scale 1", &wide, 1.0f, true, {1920, 1080, 1560, 1080}},
      {"source at scale 1.5", &wide, 1.5f, true, {1920, 1080, 1380, 1080}},
      {"source at scale 1.25 truncates the panel", &wide, 1.25f, true, {1920, 1080, 1470, 1080}},
      {"window narrower than the panel", &narrow, 1.0f, true, {300, 200, 1, 200}},
      {"window exactly the panel", &exact, 1.0f, true, {360, 200, 1, 200}},
      {"effect at input 1's size", &wide, 1.0f, false, {1920, 1080, 640, 480}},
  };
  // A source gets the window's width less ControlWindowPixels: 1920 - 360 = 1560 at scale 1, 1920
  // - 540 = 1380 at 1.5, and 1920 - 450 = 1470 at 1.25. When nothing is left, as in 300 - 360 or
  // 360 - 360, the width is 1, never zero or negative. An effect ignores the window and takes the
  // input size passed in, here 640 by 480.
  for (const Case& c : cases) {
    // The last two arguments are input 1's width and height.
    const std::optional<FramePlan> plan = PlanFrame(c.setup, c.scale, c.source, 640, 480);
    ASSERT_TRUE(plan.has_value()) << c.what;
    EXPECT_EQ(plan->uiWidth, c.plan.uiWidth) << c.what;
    EXPECT_EQ(plan->uiHeight, c.plan.uiHeight) << c.what;
    EXPECT_EQ(plan->pluginWidth, c.plan.pluginWidth) << c.what;
    EXPECT_EQ(plan->pluginHeight, c.plan.pluginHeight) << c.what;
  }
  // The panel is 360 pixels times the scale: 540 at 1.5.
  EXPECT_EQ(ControlWindowPixels(1.0f), 360u);
  EXPECT_EQ(ControlWindowPixels(1.5f), 540u);
}

TEST(PlanFrame, NoOutputThisFrameMeansNoPasses) {
  const vorn::OutputSetup none;
  // Without an output setup, or with one that holds no outputs, there is no plan for either kind
  // of plugin.
  EXPECT_FALSE(PlanFrame(nullptr, 1.0f, true, 64, 64).has_value());
  EXPECT_FALSE(PlanFrame(&none, 1.0f, false, 64, 64).has_value());
}

// The indices of the test plugin's parameters.
enum Parameter : uint32_t {
  kEnabled = 0,
  kTrigger = 1,
  kGreen2 = 11,
  kNotAlpha = 13,
  kSize = 14,
  kImage = 16,
  kCaption = 17,
  kSecret = 18,
  kSaturation = 7,
};

// Any distinct indices into KeysDown would do, since SetUp maps ImGui's Enter, End and A keys to
// these through io.KeyMap.
constexpr int kEnterKey = 13;
constexpr int kEndKey = 35;
constexpr int kAKey = 65;

// Each test gets a fresh data folder, ImGui context and program with the AllParameterTypes plugin
// selected; the helpers below turn mouse and key input into whole frames.
class ControlWindowTest : public test::PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    // mkdtemp makes a unique folder that becomes XDG_DATA_HOME, so the settings the program writes
    // land there and are removed in TearDown.
    std::string pattern = (std::filesystem::temp_directory_path() / "control_window_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    // The plugin records its calls only while a test looks at them.
    callLog_ = getenv("KAVRIN_PLUGIN_CALL_LOG");
    // The saved value is set again only around the frames a test inspects, as the push-button test
    // does.
    unsetenv("KAVRIN_PLUGIN_CALL_LOG");

    // The context that was current before is kept and put back in TearDown.
    previous_ = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // With no imgui.ini or log file, window state from one test cannot reach the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // The display is tall enough that the whole panel is on screen and every widget can be
    // hovered; the panel takes this height.
    io.DisplaySize = ImVec2(1280.0f, 2400.0f);
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_End] = kEndKey;
    io.KeyMap[ImGuiKey_A] = kAKey;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Building the font atlas lets NewFrame run without a renderer; the pixels themselves are not
    // used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    // FillPanelView and one Frame create the "Main Window" that Panel() looks up, before any test
    // body runs.
    example_ = std::make_unique<ExampleKavrin>(&Context(), std::nullopt);
    // An ASSERT here leaves only SetUp, which the batch test further down checks with
    // HasFatalFailure.
    ASSERT_TRUE(example_->Stage().SelectPlugin(test::TestPlugin("AllParameterTypes")));
    example_->FillPanelView();
    Frame();
  }
  void TearDown() override {
    // The instance goes with the context still current.
    example_.reset();
    ImGui::DestroyContext(imgui_);
    ImGui::SetCurrentContext(previous_);
    PluginHostTest::TearDown();
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::filesystem::remove_all(folder_, error);
  }

  void Frame() {
    // ImGui asserts a positive frame time; a fixed sixtieth of a second makes every frame alike.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    example_->DrawControlWindow();
    ImGui::Render();
    // Between frames, as Build does.
    example_->ApplyPanelActions();
    // The view is refilled after the actions, so the next frame draws the values they produced.
    example_->FillPanelView();
  }
  // Null until a frame has drawn the panel.
  ImGuiWindow* Panel() { return ImGui::FindWindowByName("Main Window"); }
  // A widget drawn for parameter `index` under its label.
  ImGuiID ParameterItem(uint32_t index, const char* label) {
    // Rebuilds the panel's ID stack: the index pushed as an int ID inside the window, then the
    // label hashed with that as its seed. It therefore matches only widgets drawn under that
    // index, with the label spelled exactly, such as "Size (px)".
    const int id = static_cast<int>(index);
    return ImHashStr(label, 0, ImHashData(&id, sizeof(id), Panel()->ID));
  }
  // A widget outside the parameters (section headers, the input rows).
  ImGuiID PanelItem(const char* label) { return ImHashStr(label, 0, Panel()->ID); }

  // What is hovered at each height down the panel, 2 pixels apart, at x = 20.
  std::vector<std::pair<float, ImGuiID>> Sweep() {
    std::vector<std::pair<float, ImGuiID>> hovered;
    // Goes 40 pixels past the lowest point the panel's content reached, so the last widget is
    // covered to its bottom.
    const float bottom = Panel()->DC.CursorMaxPos.y + 40.0f;
    // Each step takes a whole frame, because ImGui decides HoveredId during the frame that sees
    // the new mouse position.
    for (float y = 1.0f; y < bottom; y += 2.0f) {
      ImGui::GetIO().MousePos = ImVec2(20.0f, y);
      Frame();
      hovered.emplace_back(y, ImGui::GetCurrentContext()->HoveredId);
    }
    // -FLT_MAX is ImGui's position for no mouse, so nothing stays hovered after a sweep.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return hovered;
  }
  // Returns the first sweep height at which the item is hovered. Only x = 20 is tried, so items
  // further right, such as Browse buttons, are never found here.
  std::optional<ImVec2> Find(ImGuiID item) {
    for (const auto& [y, id] : Sweep())
      if (id == item) return ImVec2(20.0f, y);
    return std::nullopt;
  }
  // Move, press and release happen on three frames: the mouse must rest on the item a frame before
  // the press, and a button acts on the release. Button 1 is the right button.
  void Click(ImVec2 at, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame();
    io.MouseDown[button] = true;
    Frame();
    io.MouseDown[button] = false;
    Frame();
  }
  void Key(int key) {
    // A key held for one frame and let go on the next counts as a single press.
    ImGui::GetIO().KeysDown[key] = true;
    Frame();
    ImGui::GetIO().KeysDown[key] = false;
    Frame();
  }
  void Type(const std::string& text) {
    // The characters are queued and all taken by the focused text field on the next frame.
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    Frame();
  }
  const ParameterValue* Stored(const char* name) {
    // Stored values are keyed "KALL::" plus the parameter name; null means nothing is stored for
    // it.
    return example_->Settings().FindParameterValue(std::string("KALL::") + name);
  }
  // Dereferences without a check, so it needs a plugin instance to exist.
  PluginInstance& Instance() { return *example_->Stage().Instance(); }

  std::string folder_;
  const char* callLog_ = nullptr;
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  std::unique_ptr<ExampleKavrin> example_;
};

TEST_F(ControlWindowTest, ThePanelIsThreeHundredSixtyWideAndAsHighAsTheDisplay) {
  ASSERT_NE(Panel(), nullptr);
  EXPECT_EQ(Panel()->Pos.x, 0.0f);
  EXPECT_EQ(Panel()->Pos.y, 0.0f);
  // 360 is ControlWindowPixels at scale 1, and the height is the display height set in SetUp.
  EXPECT_EQ(Panel()->Size.x, 360.0f);
  EXPECT_EQ(Panel()->Size.y, 2400.0f);
}

TEST_F(ControlWindowTest, EveryShownParameterHasItsWidgetAndASplitGroupTwoHeaders) {
  const std::vector<std::pair<float, ImGuiID>> hovered = Sweep();
  std::set<ImGuiID> seen;
  int switchesHeaders = 0;
  ImGuiID last = 0;
  const ImGuiID switches = PanelItem("Switches");
  for (const auto& [y, id] : hovered) {
    seen.insert(id);
    // A header spans several sweep heights, so only the step onto it from something else counts; a
    // count of two means the group is drawn in two places.
    if (id == switches && last != switches) ++switchesHeaders;
    last = id;
  }
  EXPECT_EQ(switchesHeaders, 2) << "Late Switch comes after other groups";
  // 20 is the index of Late Switch, which has no name in the enum above.
  for (const auto& [index, label] : std::vector<std::pair<uint32_t, const char*>>{{kEnabled, "Enabled"},
                                                                                  {kTrigger, "Trigger"},
                                                                                  {kGreen2, "Green 2"},
                                                                                  {kNotAlpha, "Not Alpha"},
                                                                                  {kSize, "Size (px)"},
                                                                                  {kImage, "Image"},
                                                                                  {kCaption, "Caption"},
                                                                                  {20, "Late Switch"}})
    EXPECT_TRUE(seen.count(ParameterItem(index, label))) << label;
  // Inside the HSBA picker, and hidden.
  EXPECT_FALSE(seen.count(ParameterItem(kSaturation, "Saturation")));
  EXPECT_FALSE(seen.count(ParameterItem(kSecret, "Secret")));
  // The plugin path field is labelled "Plugin " with a trailing space.
  EXPECT_TRUE(seen.count(PanelItem("Plugin ")));
  EXPECT_TRUE(seen.count(PanelItem("Input 1")));
}

TEST_F(ControlWindowTest, RightClickPutsTheDefaultBackAndStoresIt) {
  // Setting the instance directly stores nothing, as the null below confirms, so any stored value
  // afterwards comes from the panel.
  Instance().SetNumberValue(kSize, 7.5f);
  const std::optional<ImVec2> at = Find(ParameterItem(kSize, "Size (px)"));
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(Stored("Size"), nullptr);
  // The right button on the slider puts back the plugin's default of 4 and stores it.
  Click(*at, 1);
  EXPECT_EQ(Instance().GetNumberValue(kSize), 4.0f);
  ASSERT_NE(Stored("Size"), nullptr);
  EXPECT_EQ(std::get<float>(*Stored("Size")), 4.0f);
  // The popup closed again at once: the next click on the slider reaches it.
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);

  // Flushing, then loading the file into a new UserSettings, shows the reset value reached the
  // disk.
  ASSERT_TRUE(example_->Settings().Flush());
  UserSettings reread(example_->Settings().FilePath());
  ASSERT_TRUE(reread.Load());
  ASSERT_NE(reread.FindParameterValue("KALL::Size"), nullptr);
  EXPECT_EQ(std::get<float>(*reread.FindParameterValue("KALL::Size")), 4.0f);
}

TEST_F(ControlWindowTest, ACheckBoxStoresOneAndZero) {
  const std::optional<ImVec2> at = Find(ParameterItem(kEnabled, "Enabled"));
  ASSERT_TRUE(at.has_value());
  // Enabled starts on, so the first click turns it off and the second turns it on again.
  ASSERT_EQ(Instance().GetNumberValue(kEnabled), 1.0f);
  Click(*at);
  EXPECT_EQ(Instance().GetNumberValue(kEnabled), 0.0f);
  ASSERT_NE(Stored("Enabled"), nullptr);
  EXPECT_EQ(std::get<float>(*Stored("Enabled")), 0.0f);
  Click(*at);
  EXPECT_EQ(Instance().GetNumberValue(kEnabled), 1.0f);
  EXPECT_EQ(std::get<float>(*Stored("Enabled")), 1.0f);
}

TEST_F(ControlWindowTest, APushButtonSetsOneThenZeroAndStoresNothing) {
  const std::optional<ImVec2> at = Find(ParameterItem(kTrigger, "Trigger"));
  ASSERT_TRUE(at.has_value());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = *at;
  Frame();
  io.MouseDown[0] = true;
  Frame();
  // Only the release frame is logged: the log is cleared and the plugin's logging switched on just
  // before it, then off again just after.
  calls_.Clear();
  setenv("KAVRIN_PLUGIN_CALL_LOG", callLog_, 1);
  io.MouseDown[0] = false;
  Frame();
  unsetenv("KAVRIN_PLUGIN_CALL_LOG");
  std::vector<std::string> sets;
  // Only calls with code 8 are kept; each names the index and the value's bits.
  for (const test::Call& call : calls_.Read("AllTypes"))
    if (call.code == 8) sets.push_back(call.detail);
  // A single release gives two sets for index 1, in this order: the one then the zero of the
  // test's name.
  EXPECT_EQ(sets, (std::vector<std::string>{"index=1 bits=1065353216", "index=1 bits=0"}));
  // A momentary press leaves nothing stored and no save pending.
  EXPECT_EQ(Stored("Trigger"), nullptr);
  EXPECT_FALSE(example_->Settings().HasPendingSave());
}

TEST_F(ControlWindowTest, TextIsSetAndStoredOnlyWhenEnterIsPressed) {
  const std::optional<ImVec2> at = Find(ParameterItem(kCaption, "Caption"));
  ASSERT_TRUE(at.has_value());
  // The click focuses the field, and End moves the cursor past the existing "Kavrin".
  Click(*at);
  Key(kEndKey);
  Type(" test");
  // Typing alone changes neither the plugin nor the settings.
  EXPECT_EQ(Instance().GetTextValue(kCaption), "Kavrin");
  EXPECT_EQ(Stored("Caption"), nullptr);
  // Enter commits the edited text to the plugin and stores it.
  Key(kEnterKey);
  EXPECT_EQ(Instance().GetTextValue(kCaption), "Kavrin test");
  ASSERT_NE(Stored("Caption"), nullptr);
  EXPECT_EQ(std::get<std::string>(*Stored("Caption")), "Kavrin test");
}

TEST_F(ControlWindowTest, APluginPathTypedWithEnterSelectsItAndABadOneKeepsTheCurrent) {
  const std::optional<ImVec2> at = Find(PanelItem("Plugin "));
  ASSERT_TRUE(at.has_value());
  // Ctrl+A selects the field's current path so that the typed one replaces it; Enter then submits
  // it.
  auto typePath = [&](const std::string& path) {
    Click(*at);
    ImGui::GetIO().KeyCtrl = true;
    Key(kAKey);
    ImGui::GetIO().KeyCtrl = false;
    Type(path);
    Key(kEnterKey);
  };
  const std::string recorder = test::TestPlugin("Recorder");
  typePath(recorder);
  // The Recorder plugin is loaded and remembered as the loaded plugin.
  ASSERT_NE(example_->Stage().Library(), nullptr);
  EXPECT_EQ(example_->Settings().LoadedPlugin(), recorder);
  ASSERT_TRUE(example_->Stage().Library()->GetInfo().has_value());
  EXPECT_NE(FFGLInfoName(*example_->Stage().Library()->GetInfo()), "AllTypes");

  const PluginLibrary* current = example_->Stage().Library();
  // A library without its entry point fails to load, so the same library object stays and the
  // remembered plugin is still Recorder.
  typePath(test::TestPlugin("NoPlugMain"));
  EXPECT_EQ(example_->Stage().Library(), current);
  EXPECT_EQ(example_->Settings().LoadedPlugin(), recorder);
}

TEST_F(ControlWindowTest, BrowseOpensTheDialogForItsRowAndASectionRemembersBeingClosed) {
  ImGuiWindow* panel = Panel();
  // The sweep at x = 20 finds only the row's text field.
  const std::optional<ImVec2> row = Find(PanelItem("Input 1"));
  ASSERT_TRUE(row.has_value());
  // The button sits at the row's right end.
  const ImGuiID browse = PanelItem("Browse##Input 1");
  std::optional<ImVec2> button;
  // Steps left from the panel's right edge, 4 pixels at a time at the row's height, until the
  // Browse button is hovered. The "##Input 1" suffix is hidden but hashed, so each row's button
  // has its own ID.
  for (float x = panel->Pos.x + panel->Size.x - 4.0f; x > 0.0f && !button; x -= 4.0f) {
    ImGui::GetIO().MousePos = ImVec2(x, row->y);
    Frame();
    if (ImGui::GetCurrentContext()->HoveredId == browse) button = ImVec2(x, row->y);
  }
  ASSERT_TRUE(button.has_value());
  Click(*button);
  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  // The request is keyed by the row's label plus "FileDialog".
  EXPECT_TRUE(dialog.IsRequestOpen("Input 1FileDialog"));
  // Ending the request and drawing one frame clears the dialog away before the header is clicked.
  dialog.EndRequest();
  Frame();

  const std::optional<ImVec2> header = Find(PanelItem("Plugin Info"));
  ASSERT_TRUE(header.has_value());
  // Clicking a section header collapses it; the closed state is stored for that section alone and
  // waits to be saved.
  Click(*header);
  EXPECT_FALSE(example_->Settings().OpenState("Plugin Info"));
  EXPECT_TRUE(example_->Settings().OpenState("Parameters"));
  EXPECT_TRUE(example_->Settings().HasPendingSave());
}

TEST_F(ControlWindowTest, ActionsApplyInTheirOrderAndValuesForAReplacedPluginAreDropped) {
  using namespace panel;
  // A reset after a value undoes it and a value after a reset wins, so the actions run in list
  // order. 999 is no parameter of the plugin, and a file parameter ignores a reset, so those cases
  // leave Size at its default of 4 and store nothing.
  const struct Case {
    const char* what;
    std::vector<PanelAction> actions;
    float size;         // the plugin's Size afterwards
    float storedSize;   // NAN: not stored
  } cases[] = {
      {"a value then its reset", {SetNumber{kSize, 7.0f}, ResetValue{kSize}}, 4.0f, 4.0f},
      {"a reset then a value", {ResetValue{kSize}, SetNumber{kSize, 7.0f}}, 7.0f, 7.0f},
      {"a parameter the plugin lacks", {SetNumber{999, 7.0f}, ResetValue{999}, PressEvent{999}}, 4.0f, NAN},
      {"a file parameter has no reset", {ResetValue{kImage}}, 4.0f, NAN},
  };
  for (const Case& c : cases) {
    // Each case on a fresh program with fresh settings.
    if (&c != cases) {
      TearDown();
      SetUp();
      // SetUp's ASSERTs return only from SetUp, so a fatal failure there has to end the test here.
      if (HasFatalFailure()) return;
    }
    const std::string image = Instance().GetTextValue(kImage);
    // Applied directly, without a frame, in list order.
    example_->ApplyPanelActions(c.actions);
    EXPECT_EQ(Instance().GetNumberValue(kSize), c.size) << c.what;
    if (std::isnan(c.storedSize)) {
      EXPECT_EQ(Stored("Size"), nullptr) << c.what;
    } else {
      ASSERT_NE(Stored("Size"), nullptr) << c.what;
      EXPECT_EQ(std::get<float>(*Stored("Size")), c.storedSize) << c.what;
    }
    // In every case the file parameter keeps its text and nothing is stored for it.
    EXPECT_EQ(Instance().GetTextValue(kImage), image) << c.what;
    EXPECT_EQ(Stored("Image"), nullptr) << c.what;
  }
}

TEST_F(ControlWindowTest, AValueAfterAPluginChoiceInTheSameFrameIsDropped) {
  const std::string recorder = test::TestPlugin("Recorder");
  // Counting the stored values first lets the check below hold whatever SetUp already stored.
  const size_t storedBefore = example_->Settings().ParameterValues().size();
  // The section state and the plugin choice come before the value and are applied. The value comes
  // after the plugin changed within the same batch and is discarded.
  example_->ApplyPanelActions({panel::SetSectionOpen{"Timing", false}, panel::SelectPlugin{recorder},
                               panel::SetNumber{0, 0.25f}});
  EXPECT_EQ(example_->Settings().LoadedPlugin(), recorder);
  ASSERT_NE(example_->Stage().Instance(), nullptr);
  EXPECT_NE(FFGLInfoName(*example_->Stage().Library()->GetInfo()), "AllTypes");
  // Nothing stored for either plugin: the value was meant for the one that went.
  EXPECT_EQ(example_->Settings().ParameterValues().size(), storedBefore);
  EXPECT_FALSE(example_->Settings().OpenState("Timing"));
}

// The plugin reloaded between two frames while the dialog is open, for an input row and for the plugin's own
// file parameter: the dialog stays open and still answers, its Cancel ending the request.
TEST_F(ControlWindowTest, TheDialogOpenOverAReloadStillAnswers) {
  // An input row uses panel IDs and the title "Select an Image"; the Image parameter uses IDs
  // under its index and the title "Select File".
  struct Row {
    const char* label;
    std::optional<uint32_t> parameter;
    const char* title;
  };
  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  for (const Row& row : {Row{"Input 1", std::nullopt, "Select an Image"}, Row{"Image", 16u, "Select File"}}) {
    SCOPED_TRACE(row.label);
    const std::string browseLabel = std::string("Browse##") + row.label;
    const ImGuiID field = row.parameter ? ParameterItem(*row.parameter, row.label) : PanelItem(row.label);
    const ImGuiID browse =
        row.parameter ? ParameterItem(*row.parameter, browseLabel.c_str()) : PanelItem(browseLabel.c_str());
    const std::optional<ImVec2> at = Find(field);
    ASSERT_TRUE(at.has_value());
    std::optional<ImVec2> button;
    // The same right-to-left search as above, at the field's height, for this row's Browse button.
    for (float x = Panel()->Pos.x + Panel()->Size.x - 4.0f; x > 0.0f && !button; x -= 4.0f) {
      ImGui::GetIO().MousePos = ImVec2(x, at->y);
      Frame();
      if (ImGui::GetCurrentContext()->HoveredId == browse) button = ImVec2(x, at->y);
    }
    ASSERT_TRUE(button.has_value());
    Click(*button);
    const std::string key = std::string(row.label) + "FileDialog";
    ASSERT_TRUE(dialog.IsRequestOpen(key));

    const PluginInstance* before = example_->Stage().Instance();
    // The reload must give a new instance while the dialog request is still open; three frames
    // then draw the panel with it.
    ASSERT_TRUE(example_->Stage().ReloadPlugin());
    ASSERT_NE(example_->Stage().Instance(), before);
    for (int i = 0; i < 3; ++i) Frame();
    // With "###", ImGui builds the window's ID from the key alone, so the title can change while
    // this name still finds the popup.
    ImGuiWindow* popup = ImGui::FindWindowByName((std::string(row.title) + "###" + key).c_str());
    ASSERT_TRUE(popup && popup->Active) << "the dialog is gone";
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), popup);

    // Its Cancel button, looked for from the popup's bottom up.
    const ImGuiID cancel = popup->GetIDNoKeepAlive("Cancel");
    std::optional<ImVec2> cancelAt;
    // Tries points 4 pixels apart vertically and 8 apart horizontally, a frame for each, and stops
    // at the first point that hovers Cancel.
    for (float y = popup->Rect().Max.y - 2.0f; y > popup->Rect().Min.y && !cancelAt; y -= 4.0f)
      for (float x = popup->Rect().Max.x - 2.0f; x > popup->Rect().Min.x && !cancelAt; x -= 8.0f) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        Frame();
        if (ImGui::GetCurrentContext()->HoveredId == cancel) cancelAt = ImVec2(x, y);
      }
    ASSERT_TRUE(cancelAt.has_value()) << "the dialog's Cancel never took the pointer";
    Click(*cancelAt);
    // One more frame lets the popup close after its button has taken the click.
    Frame();
    EXPECT_FALSE(dialog.IsRequestOpen(key));
    EXPECT_FALSE(popup->Active);
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
  }
}

}  // namespace
}  // namespace kavrin
