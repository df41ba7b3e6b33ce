// The control panel's rules (widgets, option labels, file filters, the frame's sizes) and its path row.
#include "app/ControlWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/FFGLCodes.h"
#include "app/OutputPass.h"
#include "dialog/FileBrowserDialog.h"
#include "platform/File.h"

namespace kavrin {

// An index past the end is drawn as a label. Red and hue become pickers only when the next three
// types complete the group: {Red, Green, Blue, Alpha} at 0 gives RgbaPicker, while {Red, Green,
// Blue} fails the bound check and gives a Slider.
ParameterWidget ChooseParameterWidget(const std::vector<uint32_t>& types, uint32_t index) {
  const size_t count = types.size();
  if (index >= count) return ParameterWidget::Label;
  auto followedBy = [&](uint32_t a, uint32_t b, uint32_t c) {
    // The index is widened to size_t so adding 3 cannot wrap.
    return size_t{index} + 3 < count && types[index + 1] == a && types[index + 2] == b && types[index + 3] == c;
  };
  switch (types[index]) {
    case FFGLBoolean: return ParameterWidget::CheckBox;
    case FFGLEvent: return ParameterWidget::PushButton;
    case FFGLRed:
      return followedBy(FFGLGreen, FFGLBlue, FFGLAlpha) ? ParameterWidget::RgbaPicker : ParameterWidget::Slider;
    case FFGLGreen:
    case FFGLBlue:
    case FFGLStandard:
    case FFGLAlpha: return ParameterWidget::Slider;
    case FFGLOption: return ParameterWidget::Options;
    case FFGLFile: return ParameterWidget::File;
    case FFGLText: return ParameterWidget::Text;
    case FFGLHue:
      return followedBy(FFGLSaturation, FFGLBrightness, FFGLAlpha) ? ParameterWidget::HsbaPicker
                                                                   : ParameterWidget::UnitSlider;
    case FFGLSaturation:
    case FFGLBrightness: return ParameterWidget::UnitSlider;
    default: return ParameterWidget::Label;
  }
}

// The first element whose value equals the number exactly supplies the label. Otherwise the number
// is printed with %f, so 2.5 reads "2.500000".
std::string OptionLabel(const std::vector<std::string>& names, const std::vector<float>& values, float current) {
  const size_t count = std::min(names.size(), values.size());
  for (size_t e = 0; e < count; ++e)
    if (values[e] == current) return names[e];
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(current));
  return text;
}

// No extensions gives the filter ",.*". Each extension keeps its spelling in the description and
// is lowercased in the braces: "PNG" adds ".PNG File{.png},".
std::string FileParameterFilter(const std::vector<std::string>& extensions) {
  if (extensions.empty()) return ",.*";
  std::string filter;
  for (const std::string& extension : extensions) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    filter += "." + extension + " File{." + lower + "},";
  }
  return filter;
}

uint32_t ControlWindowPixels(float uiScale) {
  // The output pass leaves exactly this strip to the panel.
  return PanelStripPixels(uiScale);
}

// There is no plan without a setup or with no entries, and the UI takes the first entry's size. A
// plugin source gets the width the panel leaves: 1280 minus a 360-pixel strip is 920, and a window
// only 300 wide gives 1. Otherwise the first input's size is used, with each zero raised to 1.
std::optional<FramePlan> PlanFrame(const vorn::OutputSetup* setup, float uiScale, bool sourcePlugin,
                                   uint32_t input1Width, uint32_t input1Height) {
  if (setup == nullptr || setup->count == 0) return std::nullopt;
  const vorn::OutputSetup::Entry& first = setup->entries[0];
  FramePlan plan;
  plan.uiWidth = first.width;
  plan.uiHeight = first.height;
  if (sourcePlugin) {
    const uint32_t panel = ControlWindowPixels(uiScale);
    // A window narrower than the panel still gives the plugin a framebuffer it can be resized to.
    plan.pluginWidth = first.width > panel ? first.width - panel : 1;
    plan.pluginHeight = first.height;
  } else {
    plan.pluginWidth = input1Width;
    plan.pluginHeight = input1Height;
  }
  plan.pluginWidth = std::max<uint32_t>(plan.pluginWidth, 1);
  plan.pluginHeight = std::max<uint32_t>(plan.pluginHeight, 1);
  return plan;
}

bool PathSelector(std::string_view label, std::string& path, std::string_view title, std::string_view filter,
                  float trailingWidth) {
  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  // Drawn every frame: the names are made in place, not on the heap.
  char key[320], name[288], browse[296];
  // The key names this row's dialog request, and "##" keeps every Browse button's id distinct
  // while showing the same text.
  std::snprintf(key, sizeof(key), "%.*sFileDialog", static_cast<int>(label.size()), label.data());
  std::snprintf(name, sizeof(name), "%.*s", static_cast<int>(label.size()), label.data());
  std::snprintf(browse, sizeof(browse), "Browse##%.*s", static_cast<int>(label.size()), label.data());
  const ImGuiStyle& style = ImGui::GetStyle();
  // The field takes what the label and the button leave of the row.
  const float button = ImGui::CalcTextSize("Browse").x + 2.0f * style.FramePadding.x;
  const float text = ImGui::CalcTextSize(name, nullptr, true).x;
  const float field =
      ImGui::GetContentRegionAvail().x - button - text - style.ItemInnerSpacing.x - style.ItemSpacing.x - trailingWidth;
  // The field is never narrower than four font heights, even when the row is crowded.
  ImGui::SetNextItemWidth(std::max(field, 4.0f * ImGui::GetFontSize()));

  bool chosen = false;
  TextBuffer buffer(path);
  // Only Enter commits a typed path; both Enter and a chosen file write path and return true.
  if (ImGui::InputText(name, buffer.bytes, sizeof(buffer.bytes), ImGuiInputTextFlags_EnterReturnsTrue)) {
    path = buffer.bytes;
    chosen = true;
  }
  ImGui::SameLine();
  // The dialog opens in the directory of the current path.
  if (ImGui::Button(browse)) dialog.BeginRequest(key, title, filter, vorn::File::DirectoryOf(path));
  // True once a file has been chosen for this row's key; the request is then ended so another row
  // can start one.
  if (dialog.ShowRequest(key)) {
    path = dialog.ChosenFile();
    dialog.EndRequest();
    chosen = true;
  } else if (dialog.IsRequestFinished(key)) {
    // Cancelled or closed: the dialog waits for its request to be ended.
    dialog.EndRequest();
  }
  return chosen;
}

}  // namespace kavrin
