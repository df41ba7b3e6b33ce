// The control window: the plugin and input choosers, the plugin's information and one widget per parameter,
// drawn with Dear ImGui once per frame inside the UI pass. Every change is set on the plugin and stored.
#include "app/ControlWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/ExampleKavrin.h"
#include "app/FFGLCodes.h"
#include "app/IMGuiGLPass.h"
#include "app/OutputPass.h"
#include "app/ParameterKey.h"
#include "app/PluginDiagnostics.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "app/UserSettings.h"
#include "dialog/FileBrowserDialog.h"
#include "dialog/FileDialogFilter.h"
#include "platform/File.h"

namespace kavrin {

namespace {

constexpr ImGuiColorEditFlags kRgbaFlags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreview |
                                           ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_PickerHueBar |
                                           ImGuiColorEditFlags_InputRGB;
constexpr ImGuiColorEditFlags kHsbaFlags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreview |
                                           ImGuiColorEditFlags_DisplayHSV | ImGuiColorEditFlags_PickerHueWheel |
                                           ImGuiColorEditFlags_InputHSV;

const ImVec4 kFailureColour(1.0f, 0.3f, 0.3f, 1.0f);

// A text field's 256-byte buffer: longer text is cut.
struct TextBuffer {
  explicit TextBuffer(const std::string& text) {
    const size_t length = std::min(text.size(), sizeof(bytes) - 1);
    std::memcpy(bytes, text.data(), length);
    bytes[length] = '\0';
  }
  char bytes[256];
};

// A right click on the last widget asks for its default: the popup opens and closes in the same frame.
bool ResetRequested() {
  if (!ImGui::BeginPopupContextItem("##reset")) return false;
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return true;
}

}  // namespace

ParameterWidget ChooseParameterWidget(const std::vector<uint32_t>& types, uint32_t index) {
  const size_t count = types.size();
  if (index >= count) return ParameterWidget::Label;
  auto followedBy = [&](uint32_t a, uint32_t b, uint32_t c) {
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

std::string OptionLabel(const std::vector<std::string>& names, const std::vector<float>& values, float current) {
  const size_t count = std::min(names.size(), values.size());
  for (size_t e = 0; e < count; ++e)
    if (values[e] == current) return names[e];
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(current));
  return text;
}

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

bool PathSelector(const std::string& label, std::string& path, const std::string& title, const std::string& filter,
                  float trailingWidth) {
  vorn::FileBrowserDialog& dialog = vorn::FileBrowserDialog::Get();
  const std::string key = label + "FileDialog";
  const ImGuiStyle& style = ImGui::GetStyle();
  // The field takes what the label and the button leave of the row.
  const float button = ImGui::CalcTextSize("Browse").x + 2.0f * style.FramePadding.x;
  const float text = ImGui::CalcTextSize(label.c_str(), nullptr, true).x;
  const float field =
      ImGui::GetContentRegionAvail().x - button - text - style.ItemInnerSpacing.x - style.ItemSpacing.x - trailingWidth;
  ImGui::SetNextItemWidth(std::max(field, 4.0f * ImGui::GetFontSize()));

  bool chosen = false;
  TextBuffer buffer(path);
  if (ImGui::InputText(label.c_str(), buffer.bytes, sizeof(buffer.bytes), ImGuiInputTextFlags_EnterReturnsTrue)) {
    path = buffer.bytes;
    chosen = true;
  }
  ImGui::SameLine();
  if (ImGui::Button(("Browse##" + label).c_str()))
    dialog.BeginRequest(key, title, filter, vorn::File::DirectoryOf(path));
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

bool CollapsingSection(UserSettings& settings, const std::string& label) {
  ImGui::SetNextItemOpen(settings.OpenState(label), ImGuiCond_Always);
  const bool open = ImGui::CollapsingHeader(label.c_str());
  settings.SetOpenState(label, open);
  return open;
}

float ExampleKavrin::UIScale() const { return uiPass_ ? uiPass_->GetUIScale() : 1.0f; }

void ExampleKavrin::DrawControlWindow() {
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.WindowBorderSize = 0.0f;
  // The display is the UI pass's output in pixels.
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(ControlWindowPixels(UIScale())), ImGui::GetIO().DisplaySize.y),
                           ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin("Main Window", nullptr, flags)) {
    DrawInputsSection();
    DrawPluginInfoSection();
    if (CollapsingSection(settings_, "Parameters") && stage_->Instance()) DrawParameters();
    // Below the parameters: a violation or message that appears must not move a widget under the pointer.
    DrawStateCheckSection();
    DrawTimingSection();
    DrawDebugMessagesSection();
  }
  ImGui::End();
}

void ExampleKavrin::DrawInputsSection() {
  if (!CollapsingSection(settings_, "Inputs")) return;
  // Copies: a failed selection shows the stored path again next frame.
  std::string plugin = settings_.LoadedPlugin();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float reload = ImGui::CalcTextSize("Reload").x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
  if (PathSelector("Plugin ", plugin, "Select a Plugin", vorn::kPluginFileFilter, reload)) stage_->SelectPlugin(plugin);
  ImGui::SameLine();
  if (ImGui::Button("Reload")) stage_->ReloadPlugin();
  if (!stage_->ReloadFailure().empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColour);
    ImGui::TextWrapped("%s", stage_->ReloadFailure().c_str());
    ImGui::PopStyleColor();
  }
  std::string input1 = settings_.Input1();
  if (PathSelector("Input 1", input1, "Select an Image", vorn::kImageFileFilter)) stage_->SelectInput(1, input1);
  std::string input2 = settings_.Input2();
  if (PathSelector("Input 2", input2, "Select an Image", vorn::kImageFileFilter)) stage_->SelectInput(2, input2);
}

void ExampleKavrin::DrawPluginInfoSection() {
  if (!CollapsingSection(settings_, "Plugin Info") || !stage_->Library()) return;
  const std::optional<FFGLInfo> info = stage_->Library()->GetInfo();
  if (!info) return;
  ImGui::LabelText("Name", "%s", FFGLInfoName(*info).c_str());
  ImGui::LabelText("Unique ID", "%s",
                   std::string(info->uniqueId, strnlen(info->uniqueId, sizeof(info->uniqueId))).c_str());
  ImGui::LabelText("FFGL Version", "%d.%d", static_cast<int>(info->apiMajorVersion),
                   static_cast<int>(info->apiMinorVersion));
  if (info->pluginType <= FFGLMixer) ImGui::LabelText("Type", "%s", FFGLPluginTypeName(info->pluginType));
}

void ExampleKavrin::DrawStateCheckSection() {
  if (!CollapsingSection(settings_, "State Check") || !stage_->Pass()) return;
  const PluginDiagnostics& diagnostics = stage_->Pass()->Diagnostics();
  const uint64_t frame = diagnostics.FramesRendered();
  bool anyActive = false;
  for (const ViolationRecord& record : diagnostics.Violations()) {
    if (!record.active) continue;
    anyActive = true;
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColour);
    ImGui::TextWrapped("%s", record.message.c_str());
    ImGui::PopStyleColor();
    ImGui::Text("  for %llu of %llu frames since it appeared", static_cast<unsigned long long>(record.frameCount),
                static_cast<unsigned long long>(frame - record.firstFrame + 1));
  }
  if (!anyActive) ImGui::TextUnformatted("No violations");
  for (const ViolationRecord& record : diagnostics.Violations()) {
    if (record.active) continue;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s (last in frame %llu, %llu frames)", record.message.c_str(),
                       static_cast<unsigned long long>(record.lastFrame),
                       static_cast<unsigned long long>(record.frameCount));
    ImGui::PopStyleColor();
  }
}

void ExampleKavrin::DrawTimingSection() {
  if (!CollapsingSection(settings_, "Timing") || !stage_->Pass()) return;
  const PluginDiagnostics& diagnostics = stage_->Pass()->Diagnostics();
  auto plot = [](const char* name, const TimingSummary& summary, const std::vector<float>& history) {
    if (summary.samples == 0) {
      ImGui::Text("%s: no results yet", name);
      return;
    }
    ImGui::Text("%s %.2f ms, median %.2f, worst %.2f", name, summary.lastMs, summary.medianMs, summary.maxMs);
    ImGui::PushID(name);
    ImGui::PlotLines("##plot", history.data(), static_cast<int>(history.size()), 0, nullptr, 0.0f,
                     static_cast<float>(summary.maxMs) * 1.1f, ImVec2(-1.0f, 40.0f));
    ImGui::PopID();
  };
  plot("CPU", diagnostics.CpuTiming(), diagnostics.CpuHistory());
  plot("GPU", diagnostics.GpuTiming(), diagnostics.GpuHistory());
}

void ExampleKavrin::DrawDebugMessagesSection() {
  if (!CollapsingSection(settings_, "OpenGL Messages") || !stage_->Pass()) return;
  const PluginDiagnostics& diagnostics = stage_->Pass()->Diagnostics();
  if (diagnostics.DebugMessages().empty()) ImGui::TextUnformatted("No messages");
  for (const DebugMessageRecord& record : diagnostics.DebugMessages())
    ImGui::TextWrapped("%llux %s: %s", static_cast<unsigned long long>(record.count), record.call.c_str(),
                       record.text.c_str());
  if (diagnostics.DroppedDebugMessages() > 0)
    ImGui::Text("%llu more not kept", static_cast<unsigned long long>(diagnostics.DroppedDebugMessages()));
}

void ExampleKavrin::DrawParameters() {
  const PluginLibrary& library = *stage_->Library();
  const uint32_t count = library.GetParameterCount();
  std::vector<uint32_t> types(count);
  for (uint32_t i = 0; i < count; ++i) types[i] = library.GetParameterType(i);
  std::string group;
  bool shown = true;
  for (uint32_t i = 0; i < count;) {
    const std::string name = library.GetParameterGroup(i);
    if (name != group) {
      group = name;
      // A group split by other parameters gets a second header sharing the stored state.
      shown = group.empty() || CollapsingSection(settings_, group);
    }
    if (!shown || !stage_->Instance()->IsParameterVisible(i)) {
      ++i;
      continue;
    }
    ImGui::PushID(static_cast<int>(i));
    i += DrawParameter(i, types);
    ImGui::PopID();
  }
}

uint32_t ExampleKavrin::DrawParameter(uint32_t index, const std::vector<uint32_t>& types) {
  PluginInstance& instance = *stage_->Instance();
  const PluginLibrary& library = *stage_->Library();
  const ParameterWidget widget = ChooseParameterWidget(types, index);
  const std::string label = instance.GetDisplayName(index);
  switch (widget) {
    case ParameterWidget::CheckBox: {
      bool checked = instance.GetNumberValue(index) > 0.0f;
      if (ImGui::Checkbox(label.c_str(), &checked)) stage_->SetAndStoreNumber(index, checked ? 1.0f : 0.0f);
      if (ResetRequested()) stage_->SetAndStoreNumber(index, instance.GetDefaultNumber(index));
      break;
    }
    case ParameterWidget::PushButton:
      // An event: pressed and released at once, nothing to remember.
      if (ImGui::Button(label.c_str())) {
        instance.SetNumberValue(index, 1.0f);
        instance.SetNumberValue(index, 0.0f);
      }
      break;
    case ParameterWidget::Slider:
    case ParameterWidget::UnitSlider: {
      float minimum = 0.0f, maximum = 1.0f;
      if (widget == ParameterWidget::Slider) {
        const FFGLRange range = library.GetParameterRange(index);
        minimum = range.minimum;
        maximum = range.maximum;
      }
      float value = instance.GetNumberValue(index);
      if (ImGui::SliderFloat(label.c_str(), &value, minimum, maximum, "%.3f")) stage_->SetAndStoreNumber(index, value);
      if (ResetRequested()) stage_->SetAndStoreNumber(index, instance.GetDefaultNumber(index));
      break;
    }
    case ParameterWidget::RgbaPicker:
    case ParameterWidget::HsbaPicker: {
      float colour[4];
      for (uint32_t k = 0; k < 4; ++k) colour[k] = instance.GetNumberValue(index + k);
      const ImGuiColorEditFlags flags = widget == ParameterWidget::RgbaPicker ? kRgbaFlags : kHsbaFlags;
      if (ImGui::ColorPicker4(label.c_str(), colour, flags))
        for (uint32_t k = 0; k < 4; ++k) stage_->SetAndStoreNumber(index + k, colour[k]);
      if (ResetRequested())
        for (uint32_t k = 0; k < 4; ++k) stage_->SetAndStoreNumber(index + k, instance.GetDefaultNumber(index + k));
      break;
    }
    case ParameterWidget::Options: {
      const uint32_t count = instance.GetElementCount(index);
      std::vector<std::string> names(count);
      std::vector<float> values(count);
      for (uint32_t e = 0; e < count; ++e) {
        names[e] = instance.GetElementName(index, e);
        values[e] = instance.GetElementValue(index, e);
      }
      const std::string shown = OptionLabel(names, values, instance.GetNumberValue(index));
      if (ImGui::BeginCombo(label.c_str(), shown.c_str())) {
        for (uint32_t e = 0; e < count; ++e) {
          ImGui::PushID(static_cast<int>(e));
          if (ImGui::Selectable(names[e].c_str(), false)) stage_->SetAndStoreNumber(index, values[e]);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      if (ResetRequested()) stage_->SetAndStoreNumber(index, instance.GetDefaultNumber(index));
      break;
    }
    case ParameterWidget::Text: {
      TextBuffer buffer(instance.GetTextValue(index));
      if (ImGui::InputText(label.c_str(), buffer.bytes, sizeof(buffer.bytes), ImGuiInputTextFlags_EnterReturnsTrue))
        stage_->SetAndStoreText(index, buffer.bytes);
      if (ResetRequested()) stage_->SetAndStoreText(index, instance.GetDefaultText(index));
      break;
    }
    case ParameterWidget::File: {
      // No reset: a file parameter's default (code 6) need not be a string, and reading it as one could crash.
      std::vector<std::string> extensions;
      const uint32_t count = library.GetFileExtensionCount(index);
      for (uint32_t e = 0; e < count; ++e) extensions.push_back(library.GetFileExtension(index, e));
      std::string path = instance.GetTextValue(index);
      if (PathSelector(label, path, "Select File", FileParameterFilter(extensions)))
        stage_->SetAndStoreText(index, path);
      break;
    }
    case ParameterWidget::Label: ImGui::TextUnformatted(label.c_str()); break;
  }
  return ParameterWidgetSpan(widget);
}

}  // namespace kavrin
