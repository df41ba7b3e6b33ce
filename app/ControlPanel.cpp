// The control panel drawn with Dear ImGui from its view: the plugin and input rows, the plugin's information,
// one widget per parameter and the plugin pass's diagnostics. Every change becomes an action.
#include "app/ControlPanel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "app/ControlWindow.h"
#include "app/FFGLCodes.h"
#include "dialog/FileDialogFilter.h"

namespace kavrin {

namespace {

// InputRGB makes the four floats passed in and out red, green, blue and alpha. The HSBA flags
// below use InputHSV instead, so hue, saturation, brightness and alpha parameters go straight
// through without conversion.
constexpr ImGuiColorEditFlags kRgbaFlags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreview |
                                           ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_PickerHueBar |
                                           ImGuiColorEditFlags_InputRGB;
constexpr ImGuiColorEditFlags kHsbaFlags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreview |
                                           ImGuiColorEditFlags_DisplayHSV | ImGuiColorEditFlags_PickerHueWheel |
                                           ImGuiColorEditFlags_InputHSV;

// Used for both the reload failure text and the active violations.
const ImVec4 kFailureColour(1.0f, 0.3f, 0.3f, 1.0f);

// A right click on the last widget asks for its default: the popup opens and closes in the same frame.
bool ResetRequested() {
  // The "##reset" id is scoped by the caller's PushID, so each parameter gets its own context
  // popup. Opening and closing it in one frame draws nothing, and the function returns true only
  // on the frame of the right click.
  if (!ImGui::BeginPopupContextItem("##reset")) return false;
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return true;
}

}  // namespace

// One branch per alternative of PanelAction, so each action writes exactly one line. For example,
// SelectInput{2, "a.png"} gives "SelectInput 2 'a.png'". Numbers use the stream's default format.
std::string Describe(const PanelAction& action) {
  std::ostringstream text;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, panel::SelectPlugin>) text << "SelectPlugin '" << a.path << "'";
        if constexpr (std::is_same_v<T, panel::SelectInput>) text << "SelectInput " << a.which << " '" << a.path << "'";
        if constexpr (std::is_same_v<T, panel::SetNumber>) text << "SetNumber " << a.index << " " << a.value;
        if constexpr (std::is_same_v<T, panel::SetText>) text << "SetText " << a.index << " '" << a.text << "'";
        if constexpr (std::is_same_v<T, panel::ResetValue>) text << "ResetValue " << a.index;
        if constexpr (std::is_same_v<T, panel::PressEvent>) text << "PressEvent " << a.index;
        if constexpr (std::is_same_v<T, panel::Reload>) text << "Reload";
        if constexpr (std::is_same_v<T, panel::SetSectionOpen>)
          text << "SetSectionOpen '" << a.label << "' " << (a.open ? "open" : "closed");
        // One alternative, two names, chosen by its flag.
        if constexpr (std::is_same_v<T, panel::PlayClock>) text << (a.play ? "PlayClock" : "PauseClock");
        if constexpr (std::is_same_v<T, panel::RewindClock>) text << "RewindClock";
        if constexpr (std::is_same_v<T, panel::SetClockSpeed>) text << "SetClockSpeed " << a.speed;
        if constexpr (std::is_same_v<T, panel::SetTimeUnit>) text << "SetTimeUnit " << TimeUnitName(a.unit);
        if constexpr (std::is_same_v<T, panel::SetTempo>) text << "SetTempo " << a.beatsPerMinute;
        if constexpr (std::is_same_v<T, panel::TapTempo>) text << "TapTempo";
        if constexpr (std::is_same_v<T, panel::RestartBar>) text << "RestartBar";
      },
      action);
  return text.str();
}

// view_ points at the caller's view only while this call runs. The actions and this frame's open
// states start empty each frame. The returned vector is moved out, and the next call clears what
// is left of it.
std::vector<PanelAction> ControlPanel::Draw(const PanelView& view) {
  view_ = &view;
  actions_.clear();
  changed_.clear();

  // Changed every frame, so the window stays square-cornered and borderless.
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0.0f;
  style.WindowBorderSize = 0.0f;
  // The display is the UI pass's output in pixels.
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
  // ImGuiCond_Always puts the panel back at the left edge each frame, at the panel strip's width
  // and the full display height, so it follows a resized window and cannot be moved.
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(ControlWindowPixels(view.uiScale)), ImGui::GetIO().DisplaySize.y),
                           ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
  // Begin can return false while the window is clipped. End is still needed in that case, which is
  // why it sits outside the if.
  if (ImGui::Begin("Main Window", nullptr, flags)) {
    DrawInputs();
    DrawPluginInfo();
    if (Section("Parameters")) DrawParameters();
    DrawTime();
    DrawTempo();
    // Below the parameters: a violation or message that appears must not move a widget under the pointer.
    DrawStateCheck();
    DrawTiming();
    DrawDebugMessages();
  }
  ImGui::End();

  // Cleared so the pointer never outlives the view it was given.
  view_ = nullptr;
  return std::move(actions_);
}

// The open state comes first from this frame's changes, then from the view's stored map, and is
// otherwise open. For example, "Inputs" with no stored state draws open, and because it is not
// known it pushes SetSectionOpen{"Inputs", true}. A second header with that label in the same
// frame then finds it in changed_ and pushes nothing.
bool ControlPanel::Section(const std::string& label) {
  const auto changed = changed_.find(label);
  const bool known = changed != changed_.end() || view_->openStates.count(label) > 0;
  const bool was = changed != changed_.end() ? changed->second : view_->IsOpen(label);
  // Forcing the state each frame means the stored map decides whether a header is open, not
  // ImGui's own storage.
  ImGui::SetNextItemOpen(was, ImGuiCond_Always);
  const bool open = ImGui::CollapsingHeader(label.c_str());
  // A label seen for the first time is stored too, so the settings list every section drawn.
  if (open != was || !known) {
    changed_[label] = open;
    actions_.push_back(panel::SetSectionOpen{label, open});
  }
  return open;
}

void ControlPanel::DrawInputs() {
  if (!Section("Inputs")) return;
  // Copies: a failed selection shows the stored path again next frame. Kept, so a frame copies into
  // storage it already has.
  std::string& plugin = pluginEdit_;
  plugin = view_->pluginPath;
  const ImGuiStyle& style = ImGui::GetStyle();
  // The Reload button's width plus the spacing before it. It is passed as the trailing width so
  // the plugin path field leaves room for the button on the same row.
  const float reload = ImGui::CalcTextSize("Reload").x + 2.0f * style.FramePadding.x + style.ItemSpacing.x;
  if (PathSelector("Plugin ", plugin, "Select a Plugin", vorn::kPluginFileFilter, reload))
    actions_.push_back(panel::SelectPlugin{plugin});
  ImGui::SameLine();
  if (ImGui::Button("Reload")) actions_.push_back(panel::Reload{});
  if (!view_->reloadFailure.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColour);
    ImGui::TextWrapped("%s", view_->reloadFailure.c_str());
    ImGui::PopStyleColor();
  }
  std::string& input1 = input1Edit_;
  input1 = view_->input1Path;
  if (PathSelector("Input 1", input1, "Select an Image", vorn::kImageFileFilter))
    actions_.push_back(panel::SelectInput{1, input1});
  std::string& input2 = input2Edit_;
  input2 = view_->input2Path;
  if (PathSelector("Input 2", input2, "Select an Image", vorn::kImageFileFilter))
    actions_.push_back(panel::SelectInput{2, input2});
}

void ControlPanel::DrawPluginInfo() {
  // Section is called before the info check, so the header draws, and its state is recorded, even
  // without a plugin.
  if (!Section("Plugin Info") || !view_->info) return;
  const FFGLInfo& info = *view_->info;
  ImGui::LabelText("Name", "%s", FFGLInfoName(info).c_str());
  ImGui::LabelText("Unique ID", "%s",
                   std::string(info.uniqueId, strnlen(info.uniqueId, sizeof(info.uniqueId))).c_str());
  ImGui::LabelText("FFGL Version", "%d.%d", static_cast<int>(info.apiMajorVersion),
                   static_cast<int>(info.apiMinorVersion));
  // The type name is looked up only for values up to FFGLMixer; a larger value leaves the row out.
  if (info.pluginType <= FFGLMixer) ImGui::LabelText("Type", "%s", FFGLPluginTypeName(info.pluginType));
  ImGui::LabelText("Takes Time", "%s", view_->takesTime ? "yes (sent every frame)" : "no (tempo only)");
}

void ControlPanel::DrawTime() {
  if (!Section("Time") || !view_->clock) return;
  const PanelClock& clock = *view_->clock;
  if (ImGui::Button(clock.playing ? "Pause" : "Play")) actions_.push_back(panel::PlayClock{!clock.playing});
  ImGui::SameLine();
  if (ImGui::Button("Back to Zero")) actions_.push_back(panel::RewindClock{});
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Speed");
  // Each label comes from %g, so 0.5 becomes "0.5x" and 2 becomes "2x". A click on the speed
  // already selected sends nothing. The comparison is exact, so a button lights only when
  // clock.speed equals the listed value.
  for (double speed : kClockSpeeds) {
    char label[16];
    std::snprintf(label, sizeof(label), "%gx", speed);
    ImGui::SameLine();
    if (ImGui::RadioButton(label, clock.speed == speed) && clock.speed != speed)
      actions_.push_back(panel::SetClockSpeed{speed});
  }
  const bool milliseconds = clock.unit == TimeUnit::Milliseconds;
  // Milliseconds show no decimals and seconds show three: 1.23456 reads "1.235 s".
  ImGui::LabelText("Time", milliseconds ? "%.0f ms" : "%.3f s", clock.time);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Unit");
  // Same rule as the speeds: only a click on the other unit makes an action.
  for (TimeUnit unit : {TimeUnit::Seconds, TimeUnit::Milliseconds}) {
    ImGui::SameLine();
    if (ImGui::RadioButton(TimeUnitName(unit), clock.unit == unit) && clock.unit != unit)
      actions_.push_back(panel::SetTimeUnit{unit});
  }
}

void ControlPanel::DrawTempo() {
  if (!Section("Tempo") || !view_->clock) return;
  const PanelClock& clock = *view_->clock;
  // The value is narrowed to float for the widget, so a typed tempo comes back in float precision.
  float tempo = static_cast<float>(clock.tempo);
  // Enter takes a typed value; the step buttons take effect at once.
  if (ImGui::InputFloat("BPM", &tempo, 1.0f, 10.0f, "%.1f", ImGuiInputTextFlags_EnterReturnsTrue))
    actions_.push_back(panel::SetTempo{tempo});
  if (ImGui::Button("Tap")) actions_.push_back(panel::TapTempo{});
  ImGui::SameLine();
  if (ImGui::Button("Restart Bar")) actions_.push_back(panel::RestartBar{});
  char beat[32];
  // The bar phase picks a quarter of the bar. For example, 0.6 × 4 = 2.4 truncates to 2, plus 1
  // gives "beat 3 of 4". A phase of 1.0 would give 5, which is clamped to 4.
  std::snprintf(beat, sizeof(beat), "beat %d of 4", std::min(4, static_cast<int>(clock.barPhase * 4.0) + 1));
  ImGui::ProgressBar(static_cast<float>(clock.barPhase), ImVec2(ImGui::GetContentRegionAvail().x, 0.0f), beat);
}

// Two passes: active violations first in red, then inactive ones greyed below. "No violations"
// appears whenever none is active, even with past records listed.
void ControlPanel::DrawStateCheck() {
  if (!Section("State Check") || !view_->diagnostics) return;
  const PanelDiagnostics& diagnostics = *view_->diagnostics;
  const uint64_t frame = diagnostics.framesRendered;
  bool anyActive = false;
  for (const ViolationRecord& record : diagnostics.violations) {
    if (!record.active) continue;
    anyActive = true;
    ImGui::PushStyleColor(ImGuiCol_Text, kFailureColour);
    ImGui::TextWrapped("%s", record.message.c_str());
    ImGui::PopStyleColor();
    // The window is inclusive. With 100 frames rendered and a first frame of 91 it spans 10
    // frames, and frameCount says in how many of them the violation was seen.
    ImGui::Text("  for %llu of %llu frames since it appeared", static_cast<unsigned long long>(record.frameCount),
                static_cast<unsigned long long>(frame - record.firstFrame + 1));
  }
  if (!anyActive) ImGui::TextUnformatted("No violations");
  for (const ViolationRecord& record : diagnostics.violations) {
    if (record.active) continue;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s (last in frame %llu, %llu frames)", record.message.c_str(),
                       static_cast<unsigned long long>(record.lastFrame),
                       static_cast<unsigned long long>(record.frameCount));
    ImGui::PopStyleColor();
  }
}

void ControlPanel::DrawTiming() {
  if (!Section("Timing") || !view_->diagnostics) return;
  const PanelDiagnostics& diagnostics = *view_->diagnostics;
  // The plot height scales with the UI: 60 units at scale 1.5 are 90 pixels.
  const float height = kTimingPlotUnits * view_->uiScale;
  auto plot = [height](const char* name, const TimingSummary& summary, const std::vector<float>& history) {
    // Without samples only the text line is drawn, with no empty plot.
    if (summary.samples == 0) {
      ImGui::Text("%s: no results yet", name);
      return;
    }
    ImGui::Text("%s %.2f ms, median %.2f, worst %.2f", name, summary.lastMs, summary.medianMs, summary.maxMs);
    // Both plots use the label "##plot"; the pushed name keeps their ids apart.
    ImGui::PushID(name);
    // The width in pixels: this ImGui takes a negative width literally, which drew a sliver.
    ImGui::PlotLines("##plot", history.data(), static_cast<int>(history.size()), 0, nullptr, 0.0f,
                     static_cast<float>(summary.maxMs) * 1.1f, ImVec2(ImGui::GetContentRegionAvail().x, height));
    ImGui::PopID();
  };
  plot("CPU", diagnostics.cpu, diagnostics.cpuHistory);
  plot("GPU", diagnostics.gpu, diagnostics.gpuHistory);
}

void ControlPanel::DrawDebugMessages() {
  if (!Section("OpenGL Messages") || !view_->diagnostics) return;
  const PanelDiagnostics& diagnostics = *view_->diagnostics;
  if (diagnostics.debugMessages.empty()) ImGui::TextUnformatted("No messages");
  for (const DebugMessageRecord& record : diagnostics.debugMessages)
    ImGui::TextWrapped("%llux %s: %s", static_cast<unsigned long long>(record.count), record.call.c_str(),
                       record.text.c_str());
  if (diagnostics.droppedDebugMessages > 0)
    ImGui::Text("%llu more not kept", static_cast<unsigned long long>(diagnostics.droppedDebugMessages));
}

// The types are copied into one vector so ChooseParameterWidget can look ahead for colour groups.
// Hidden parameters advance by one and drawn ones by their widget's span.
void ControlPanel::DrawParameters() {
  const std::vector<PanelParameter>& parameters = view_->parameters;
  const uint32_t count = static_cast<uint32_t>(parameters.size());
  std::vector<uint32_t> types(count);
  for (uint32_t i = 0; i < count; ++i) types[i] = parameters[i].type;
  std::string group;
  bool shown = true;
  for (uint32_t i = 0; i < count;) {
    const std::string& name = parameters[i].group;
    // This check runs for hidden parameters too, so a hidden parameter with a new group still
    // draws that group's header. The three parameters a colour picker covers are skipped without
    // checking their groups.
    if (name != group) {
      group = name;
      // A group split by other parameters gets a second header sharing the stored state.
      shown = group.empty() || Section(group);
    }
    if (!shown || !parameters[i].shown) {
      ++i;
      continue;
    }
    // Keeps widgets with equal names apart and scopes each one's "##reset" popup.
    ImGui::PushID(static_cast<int>(i));
    i += DrawParameter(i, types);
    ImGui::PopID();
  }
}

uint32_t ControlPanel::DrawParameter(uint32_t index, const std::vector<uint32_t>& types) {
  const std::vector<PanelParameter>& parameters = view_->parameters;
  const PanelParameter& parameter = parameters[index];
  // The widget depends on this parameter's type and, for red and hue, on the next three types.
  const ParameterWidget widget = ChooseParameterWidget(types, index);
  const char* label = parameter.name.c_str();
  auto set = [this](uint32_t i, float value) { actions_.push_back(panel::SetNumber{i, value}); };
  auto reset = [this](uint32_t i) { actions_.push_back(panel::ResetValue{i}); };
  switch (widget) {
    case ParameterWidget::CheckBox: {
      // Any number above zero shows as checked; a toggle writes exactly 1 or 0.
      bool checked = parameter.number > 0.0f;
      if (ImGui::Checkbox(label, &checked)) set(index, checked ? 1.0f : 0.0f);
      if (ResetRequested()) reset(index);
      break;
    }
    case ParameterWidget::PushButton:
      // No reset on a push button: the press is sent as an event and nothing is stored.
      if (ImGui::Button(label)) actions_.push_back(panel::PressEvent{index});
      break;
    case ParameterWidget::Slider:
    case ParameterWidget::UnitSlider: {
      // A Slider uses the plugin's range; a UnitSlider always spans 0 to 1.
      const bool ranged = widget == ParameterWidget::Slider;
      float value = parameter.number;
      if (ImGui::SliderFloat(label, &value, ranged ? parameter.minimum : 0.0f, ranged ? parameter.maximum : 1.0f,
                             "%.3f"))
        set(index, value);
      if (ResetRequested()) reset(index);
      break;
    }
    case ParameterWidget::RgbaPicker:
    case ParameterWidget::HsbaPicker: {
      float colour[4];
      // Reading the next three parameters stays in range because a picker is chosen only when
      // three more types follow. Any change sends all four values, even the ones left unchanged.
      for (uint32_t k = 0; k < 4; ++k) colour[k] = parameters[index + k].number;
      const ImGuiColorEditFlags flags = widget == ParameterWidget::RgbaPicker ? kRgbaFlags : kHsbaFlags;
      if (ImGui::ColorPicker4(label, colour, flags))
        for (uint32_t k = 0; k < 4; ++k) set(index + k, colour[k]);
      // A reset covers the whole group as four ResetValue actions.
      if (ResetRequested())
        for (uint32_t k = 0; k < 4; ++k) reset(index + k);
      break;
    }
    case ParameterWidget::Options: {
      const std::vector<std::string>& names = parameter.elementNames;
      const std::vector<float>& values = parameter.elementValues;
      // The closed combo shows the name whose value matches the current number, or the number
      // itself.
      const std::string shown = OptionLabel(names, values, parameter.number);
      if (ImGui::BeginCombo(label, shown.c_str())) {
        // Names and values are paired only up to the shorter list.
        const size_t count = std::min(names.size(), values.size());
        for (size_t e = 0; e < count; ++e) {
          ImGui::PushID(static_cast<int>(e));
          // No entry is marked as selected, and choosing the current one sends its value again.
          if (ImGui::Selectable(names[e].c_str(), false)) set(index, values[e]);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      if (ResetRequested()) reset(index);
      break;
    }
    case ParameterWidget::Text: {
      TextBuffer buffer(parameter.text);
      // Only Enter sends, and it sends the whole edited text.
      if (ImGui::InputText(label, buffer.bytes, sizeof(buffer.bytes), ImGuiInputTextFlags_EnterReturnsTrue))
        actions_.push_back(panel::SetText{index, buffer.bytes});
      if (ResetRequested()) reset(index);
      break;
    }
    case ParameterWidget::File: {
      // No reset: a file parameter's default (code 6) need not be a string, and reading it as one could crash.
      std::string path = parameter.text;
      // The row's label, and so its dialog key, is the parameter's name. The filter comes from the
      // parameter's extensions.
      if (PathSelector(parameter.name, path, "Select File", FileParameterFilter(parameter.fileExtensions)))
        actions_.push_back(panel::SetText{index, path});
      break;
    }
    // Unknown types show only their name and make no action.
    case ParameterWidget::Label: ImGui::TextUnformatted(label); break;
  }
  // The header gives 4 for a colour group, so the caller skips the three values the picker also
  // showed.
  return ParameterWidgetSpan(widget);
}

}  // namespace kavrin
