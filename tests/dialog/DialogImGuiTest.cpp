// The popup driven headlessly through Dear ImGui: a context with a built font atlas and no renderer, the
// mouse moved over the popup until the wanted button is under it, clicks and typing fed through io.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DialogTestSupport.h"
#include "dialog/FileBrowserDialog.h"

namespace vorn {
namespace {

constexpr int kEnterKey = 13;
constexpr int kBackspaceKey = 8;
constexpr int kEscapeKey = 27;

class DialogImGuiTest : public ::testing::Test {
 protected:
  DialogImGuiTest() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_Backspace] = kBackspaceKey;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    tree.Directory("files/Pictures");
    tree.File("files/photo.png", "png");
    dialog = std::make_unique<FileBrowserDialog>(std::make_unique<test::FakePlatform>(
        std::vector<std::string>{tree.Path("files/")}, std::vector<std::string>{"/"}, &beeps));
    dialog->thumbnailTextureCreator = textures.Creator();
    dialog->thumbnailTextureDestroyer = textures.Destroyer();
  }
  ~DialogImGuiTest() override {
    dialog.reset();
    ImGui::DestroyContext(context_);
  }

  // One frame of a control panel that shows the request with `key`; what ShowRequest said.
  bool Frame(const std::string& key) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("Main Window");
    const bool chosen = dialog->ShowRequest(key);
    ImGui::End();
    ImGui::Render();
    return chosen;
  }

  ImGuiWindow* Popup(const std::string& title, const std::string& key) {
    ImGuiWindow* window = ImGui::FindWindowByName((title + "###" + key).c_str());
    return window && window->Active ? window : nullptr;
  }

  // Moves the mouse over the popup, a frame per position, until the item is hovered. Rows are searched
  // from the top or from the bottom, whichever is nearer the item.
  std::optional<ImVec2> Find(const std::string& key, ImGuiWindow* window, ImGuiID item, bool fromTop) {
    const ImRect rect = window->Rect();
    const float step = 4.0f;
    for (float row = 2.0f; row < rect.GetHeight(); row += step) {
      const float y = fromTop ? rect.Min.y + row : rect.Max.y - row;
      for (float x = rect.Min.x + 2.0f; x < rect.Max.x; x += 2.0f * step) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        Frame(key);
        if (ImGui::GetCurrentContext()->HoveredId == item) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }

  // Presses and releases the left button at the point; what ShowRequest said on the release frame.
  bool Click(const std::string& key, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    Frame(key);
    io.MouseDown[0] = true;
    Frame(key);
    io.MouseDown[0] = false;
    const bool chosen = Frame(key);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return chosen;
  }

  bool ClickItem(const std::string& key, ImGuiWindow* popup, const char* label, bool fromTop = false) {
    const std::optional<ImVec2> at = Find(key, popup, popup->GetIDNoKeepAlive(label), fromTop);
    EXPECT_TRUE(at.has_value()) << "no item " << label;
    return at && Click(key, *at);
  }

  // Presses and releases a key; what ShowRequest said on the press frame.
  bool PressKey(const std::string& key, int keyIndex) {
    ImGui::GetIO().KeysDown[keyIndex] = true;
    const bool chosen = Frame(key);
    ImGui::GetIO().KeysDown[keyIndex] = false;
    Frame(key);
    return chosen;
  }

  test::TempTree tree;
  int beeps = 0;
  test::FakeTextures textures;
  std::unique_ptr<FileBrowserDialog> dialog;

 private:
  ImGuiContext* context_ = nullptr;
};

enum class Action { Cancel, Close, Enter, Open, Escape };

struct PopupCase {
  const char* name;
  const char* typed;  // into "##file_input"; null leaves the field alone
  Action action;
  const char* chosen;  // relative to the temporary folder; empty: none
  bool stillOpen;
  int beeps;
  const char* directory;  // shown afterwards, relative to the temporary folder
};

void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class DialogPopupTest : public DialogImGuiTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(DialogPopupTest, EndsWithTheRightResult) {
  const PopupCase& c = GetParam();
  ASSERT_TRUE(dialog->BeginRequest("Plugin FileDialog", "Select a Plugin", "", tree.Path("files/")));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Frame("Plugin FileDialog"));
  ImGuiWindow* popup = Popup("Select a Plugin", "Plugin FileDialog");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->Size.x, 600.0f);
  EXPECT_EQ(popup->Size.y, 400.0f);

  if (c.typed) {
    ClickItem("Plugin FileDialog", popup, "##file_input");
    ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, popup->GetIDNoKeepAlive("##file_input"));
    for (const char* p = c.typed; *p; ++p) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*p));
    Frame("Plugin FileDialog");
    EXPECT_EQ(dialog->Browser().FileName(), c.typed);
  }

  bool chosen = false;
  switch (c.action) {
    case Action::Cancel: chosen = ClickItem("Plugin FileDialog", popup, "Cancel"); break;
    case Action::Open: chosen = ClickItem("Plugin FileDialog", popup, "Open"); break;
    case Action::Close: chosen = ClickItem("Plugin FileDialog", popup, "#CLOSE", true); break;
    case Action::Enter:
      ImGui::GetIO().KeysDown[kEnterKey] = true;
      chosen = Frame("Plugin FileDialog");
      ImGui::GetIO().KeysDown[kEnterKey] = false;
      break;
    case Action::Escape: chosen = PressKey("Plugin FileDialog", kEscapeKey); break;
  }
  EXPECT_EQ(chosen, *c.chosen != '\0');
  EXPECT_EQ(dialog->ChosenFile(), *c.chosen ? tree.Path(c.chosen) : "");
  EXPECT_EQ(dialog->IsRequestOpen("Plugin FileDialog"), c.stillOpen);
  EXPECT_EQ(dialog->IsRequestFinished("Plugin FileDialog"), !c.stillOpen);
  EXPECT_EQ(beeps, c.beeps);
  EXPECT_EQ(dialog->Browser().CurrentDirectory(), tree.Path(c.directory));
  // Later frames keep reporting the same, and the popup is drawn only while the request is open.
  EXPECT_EQ(Frame("Plugin FileDialog"), *c.chosen != '\0');
  EXPECT_EQ(Popup("Select a Plugin", "Plugin FileDialog") != nullptr, c.stillOpen);

  // Once this request is over the next one opens its popup. The caller ends a request that chose a file;
  // one that was cancelled it may never end.
  if (chosen) dialog->EndRequest();
  if (!c.stillOpen) {
    ASSERT_TRUE(dialog->BeginRequest("Input 1FileDialog", "Select an Image", kImageFileFilter, ""));
    for (int i = 0; i < 3; ++i) Frame("Input 1FileDialog");
    EXPECT_NE(Popup("Select an Image", "Input 1FileDialog"), nullptr);
    EXPECT_FALSE(dialog->IsRequestOpen("Plugin FileDialog"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, DialogPopupTest,
    ::testing::Values(PopupCase{"Cancel", nullptr, Action::Cancel, "", false, 0, "files/"},
                      PopupCase{"CloseButton", nullptr, Action::Close, "", false, 0, "files/"},
                      PopupCase{"EnterOnEmptyName", "", Action::Enter, "", false, 0, "files/"},
                      PopupCase{"EnterOnFile", "photo.png", Action::Enter, "files/photo.png", false, 0, "files/"},
                      PopupCase{"OpenFile", "photo.png", Action::Open, "files/photo.png", false, 0, "files/"},
                      PopupCase{"OpenMissing", "nope.png", Action::Open, "", true, 1, "files/"},
                      PopupCase{"OpenEmptyName", nullptr, Action::Open, "", true, 1, "files/"},
                      PopupCase{"OpenFolder", "Pictures", Action::Open, "", true, 0, "files/Pictures/"},
                      PopupCase{"Escape", nullptr, Action::Escape, "", false, 0, "files/"},
                      PopupCase{"EscapeWhileTyping", "photo.png", Action::Escape, "", false, 0, "files/"}),
    [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

TEST_F(DialogImGuiTest, EndRequestFromOutsideClosesTheModal) {
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  for (int i = 0; i < 3; ++i) Frame("key");
  ASSERT_NE(Popup("Title", "key"), nullptr);
  dialog->EndRequest();
  Frame("key");
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
  EXPECT_EQ(Popup("Title", "key"), nullptr);
}

// A click on the path box's free area turns it into a text field; Enter goes to the typed folder, or stays.
TEST_F(DialogImGuiTest, PathBoxTakesATypedFolder) {
  tree.Directory("elsewhere");
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  for (int i = 0; i < 3; ++i) Frame("key");
  ImGuiWindow* popup = Popup("Title", "key");
  ASSERT_NE(popup, nullptr);
  ImGuiWindow* box = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (window->ParentWindow == popup && std::string(window->Name).find("##pathbox") != std::string::npos) box = window;
  }
  ASSERT_NE(box, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  // The box's free area, right of its last segment, which moves with the folder shown.
  auto freeArea = [&]() -> std::optional<ImVec2> {
    for (float x = box->Rect().Max.x - 3.0f; x > box->Rect().Min.x; x -= 3.0f) {
      io.MousePos = ImVec2(x, box->Rect().GetCenter().y);
      Frame("key");
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      if (g.HoveredWindow == box && g.HoveredId == 0) return io.MousePos;
    }
    return std::nullopt;
  };
  const ImGuiID field = popup->GetIDNoKeepAlive("##pathbox_input");
  for (const std::string& typed : {std::string("../elsewhere"), tree.Path("missing/")}) {
    const std::optional<ImVec2> free = freeArea();
    ASSERT_TRUE(free.has_value()) << typed;
    Click("key", *free);
    for (int i = 0; i < 3; ++i) Frame("key");
    ASSERT_EQ(ImGui::GetCurrentContext()->ActiveId, field) << typed;
    for (int i = 0; i < 1024; ++i) {  // the field holds the current folder: clear it first
      io.KeysDown[kBackspaceKey] = (i % 2) == 0;
      Frame("key");
    }
    io.KeysDown[kBackspaceKey] = false;
    for (char ch : typed) io.AddInputCharacter(static_cast<unsigned>(ch));
    Frame("key");
    io.KeysDown[kEnterKey] = true;
    Frame("key");
    io.KeysDown[kEnterKey] = false;
    Frame("key");
    EXPECT_NE(ImGui::GetCurrentContext()->ActiveId, field) << typed;
  }
  // The missing folder left the folder shown as it was, so one step back leads to where the first started.
  EXPECT_EQ(dialog->Browser().CurrentDirectory(), tree.Path("elsewhere/"));
  EXPECT_EQ(dialog->Browser().BackHistory(), std::vector<std::string>{tree.Path("files/")});
}

TEST_F(DialogImGuiTest, CtrlWheelOverTheContentZoomsWithinLimits) {
  tree.Png("files/picture.png", 4, 2);
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  for (int i = 0; i < 3; ++i) Frame("key");
  ImGuiWindow* popup = Popup("Title", "key");
  ASSERT_NE(popup, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  // Right of the folder tree, half way down: the content.
  io.MousePos = ImVec2(popup->Pos.x + popup->Size.x * 0.7f, popup->Pos.y + popup->Size.y * 0.5f);
  io.MouseWheel = 3.0f;
  Frame("key");
  EXPECT_EQ(dialog->Browser().Zoom(), 1.0f);  // the wheel alone scrolls
  io.KeyCtrl = true;
  io.MouseWheel = 3.0f;
  Frame("key");
  EXPECT_EQ(dialog->Browser().Zoom(), 4.0f);
  EXPECT_FALSE(dialog->Browser().ThumbnailsStarted());
  io.MouseWheel = 30.0f;
  Frame("key");
  EXPECT_EQ(dialog->Browser().Zoom(), 25.0f);
  EXPECT_TRUE(dialog->Browser().ThumbnailsStarted());
  io.MouseWheel = -40.0f;
  Frame("key");
  EXPECT_EQ(dialog->Browser().Zoom(), 1.0f);
  io.KeyCtrl = false;
}

// The popups the dialog opens over itself take Escape first: one press closes the "New file" popup, the next
// the dialog.
TEST_F(DialogImGuiTest, EscapeClosesTheInnerPopupBeforeTheDialog) {
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  for (int i = 0; i < 3; ++i) Frame("key");
  ImGuiWindow* popup = Popup("Title", "key");
  ASSERT_NE(popup, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  // A right click on the grid's free area opens the content's menu; "New file" opens the name popup.
  io.MousePos = ImVec2(popup->Pos.x + popup->Size.x * 0.7f, popup->Pos.y + popup->Size.y * 0.6f);
  io.KeyCtrl = true;
  io.MouseWheel = 1.0f;
  Frame("key");
  io.KeyCtrl = false;
  Frame("key");
  io.MouseDown[1] = true;
  Frame("key");
  io.MouseDown[1] = false;
  Frame("key");
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  ImGuiWindow* menu = g.OpenPopupStack.back().Window;
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu, popup) << "no context menu";
  ClickItem("key", menu, "New file", true);
  for (int i = 0; i < 2; ++i) Frame("key");
  const auto innerOpen = [] {
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    return modal && std::string(modal->Name).find("Enter file name") != std::string::npos;
  };
  ASSERT_TRUE(innerOpen());

  EXPECT_FALSE(PressKey("key", kEscapeKey));
  EXPECT_FALSE(innerOpen());
  EXPECT_TRUE(dialog->IsRequestOpen("key"));
  EXPECT_NE(Popup("Title", "key"), nullptr);

  EXPECT_FALSE(PressKey("key", kEscapeKey));
  EXPECT_TRUE(dialog->IsRequestFinished("key"));
  EXPECT_FALSE(dialog->HasChosenFile());
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST_F(DialogImGuiTest, IconsAreMadeOnceAndGivenBackAtTheEnd) {
  ASSERT_TRUE(dialog->BeginRequest("key", "Title", "", tree.Path("files/")));
  for (int i = 0; i < 3; ++i) Frame("key");
  // The tree shows folders and the drive, the list a folder and an image.
  for (const test::FakeTextures::Made& m : textures.made) {
    EXPECT_EQ(m.width, kFileIconSize);
    EXPECT_TRUE(m.rgba);
  }
  EXPECT_EQ(textures.made.size(), 2u);  // folder and image; the tree's roots are folders too
  dialog->EndRequest();
  EXPECT_EQ(textures.destroyed.size(), textures.made.size());
}

}  // namespace
}  // namespace vorn
