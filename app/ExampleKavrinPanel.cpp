// The application's side of the control panel: the view it fills from what runs, and the panel's requests
// applied between frames, in order, on the render thread.
#include <iterator>

#include "app/ControlWindow.h"
#include "app/ExampleKavrin.h"
#include "app/FFGLCodes.h"
#include "app/IMGuiGLPass.h"
#include "app/ParameterKey.h"
#include "app/PluginDiagnostics.h"
#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "platform/Log.h"
#include "threading/ProgramClock.h"

namespace kavrin {

// Called by the UI pass while it builds a frame. Actions are appended, not replaced, so several
// drawings before the next ApplyPanelActions keep all their requests in the order they were made.
void ExampleKavrin::DrawControlWindow() {
  // The scale of the frame being built, which the UI pass may have changed since the view was filled.
  if (uiPass_) panelView_.uiScale = uiPass_->GetUIScale();
  std::vector<PanelAction> actions = panel_.Draw(panelView_);
  // Moved onto the end of the pending list, after anything still waiting from earlier drawings.
  panelActions_.insert(panelActions_.end(), std::make_move_iterator(actions.begin()),
                       std::make_move_iterator(actions.end()));
}

// Swapping the list out first leaves the pending list empty. Each request is then applied exactly
// once, and anything the panel adds afterwards waits for the next call.
void ExampleKavrin::ApplyPanelActions() {
  std::vector<PanelAction> actions;
  actions.swap(panelActions_);
  ApplyPanelActions(actions);
}

void ExampleKavrin::ApplyPanelActions(const std::vector<PanelAction>& actions) {
  // The instance the panel last drew its parameters for, taken before any action runs. With
  // [SelectPlugin, SetNumber] the select changes Instance() and the SetNumber is skipped; with
  // [SetNumber, SelectPlugin] both are applied.
  const PluginInstance* drawnFor = stage_->Instance();
  for (const PanelAction& action : actions) {
    // A value asked for the instance the panel showed; a plugin chosen or reloaded before it in the same
    // frame has other parameters.
    const bool forValue =
        std::holds_alternative<panel::SetNumber>(action) || std::holds_alternative<panel::SetText>(action) ||
        std::holds_alternative<panel::ResetValue>(action) || std::holds_alternative<panel::PressEvent>(action);
    if (forValue && stage_->Instance() != drawnFor) continue;
    ApplyPanelAction(action);
  }
}

// Selection, reload and section state are handled first and need no plugin. The clock requests
// come next, and the value requests last, as only they need a loaded instance and library.
void ExampleKavrin::ApplyPanelAction(const PanelAction& action) {
  if (const auto* a = std::get_if<panel::SelectPlugin>(&action)) {
    stage_->SelectPlugin(a->path);
    return;
  }
  if (const auto* a = std::get_if<panel::SelectInput>(&action)) {
    stage_->SelectInput(a->which, a->path);
    return;
  }
  if (std::holds_alternative<panel::Reload>(action)) {
    stage_->ReloadPlugin();
    return;
  }
  if (const auto* a = std::get_if<panel::SetSectionOpen>(&action)) {
    // The open or closed state of a section is kept in the settings, and FillPanelView reads it
    // back through OpenStates.
    settings_.SetOpenState(a->label, a->open);
    return;
  }
  // Clock requests are applied even when no plugin is loaded.
  if (ApplyClockAction(action)) return;
  PluginInstance* instance = stage_->Instance();
  PluginLibrary* library = stage_->Library();
  // Without an instance and a library, a value request is dropped.
  if (!instance || !library) {
    return;
  } else if (const auto* a = std::get_if<panel::SetNumber>(&action)) {
    // An index at or past the library's parameter count is ignored.
    if (a->index < library->GetParameterCount()) stage_->SetAndStoreNumber(a->index, a->value);
  } else if (const auto* a = std::get_if<panel::SetText>(&action)) {
    if (a->index < library->GetParameterCount()) stage_->SetAndStoreText(a->index, a->text);
  } else if (const auto* a = std::get_if<panel::PressEvent>(&action)) {
    // An event: pressed and released at once, nothing to remember.
    if (a->index >= library->GetParameterCount()) return;
    // Set straight on the instance, one and then zero, so the plugin sees a press and a release
    // within the same frame; the value goes through neither stored setter.
    instance->SetNumberValue(a->index, 1.0f);
    instance->SetNumberValue(a->index, 0.0f);
  } else if (const auto* a = std::get_if<panel::ResetValue>(&action)) {
    if (a->index >= library->GetParameterCount()) return;
    // The type decides which default is read: a string for a text parameter, a number for any
    // other type.
    const uint32_t type = library->GetParameterType(a->index);
    // A file parameter's default (code 6) need not be a string, and reading it as one could crash.
    if (type == FFGLFile) return;
    if (FFGLIsTextParameter(type))
      stage_->SetAndStoreText(a->index, instance->GetDefaultText(a->index));
    else
      stage_->SetAndStoreNumber(a->index, instance->GetDefaultNumber(a->index));
  }
}

// The program clock is read once, so every clock call made for this request uses the same
// timestamp.
bool ExampleKavrin::ApplyClockAction(const PanelAction& action) {
  HostClock& clock = stage_->Clock();
  const int64_t now = vorn::ProgramClock::NowNs();
  if (const auto* a = std::get_if<panel::PlayClock>(&action)) {
    a->play ? clock.Play(now) : clock.Pause(now);
  } else if (std::holds_alternative<panel::RewindClock>(action)) {
    clock.Rewind(now);
  } else if (const auto* a = std::get_if<panel::SetClockSpeed>(&action)) {
    stage_->SetClockSpeed(a->speed);
  } else if (const auto* a = std::get_if<panel::SetTimeUnit>(&action)) {
    stage_->SetTimeUnit(a->unit);
  } else if (const auto* a = std::get_if<panel::SetTempo>(&action)) {
    stage_->SetTempo(a->beatsPerMinute);
  } else if (std::holds_alternative<panel::TapTempo>(action)) {
    // Tap gives a tempo only on some taps; when it gives none, the tempo stays as it was.
    if (const std::optional<double> tempo = tapTempo_.Tap(now)) stage_->SetTempo(*tempo);
  } else if (std::holds_alternative<panel::RestartBar>(action)) {
    clock.RestartBar(now);
  } else {
    return false;
  }
  return true;
}

// Rebuilds the view that DrawControlWindow draws from; the optional members keep their storage
// from one frame to the next.
void ExampleKavrin::FillPanelView() {
  PanelView& view = panelView_;
  // With no UI pass the scale falls back to 1.
  view.uiScale = uiPass_ ? uiPass_->GetUIScale() : 1.0f;
  view.pluginPath = settings_.LoadedPlugin();
  view.input1Path = settings_.Input1();
  view.input2Path = settings_.Input2();
  view.reloadFailure = stage_->ReloadFailure();
  view.openStates = settings_.OpenStates();
  // The plugin is asked only for what the open sections show.
  view.info.reset();
  if (stage_->Library() && view.IsOpen("Plugin Info")) view.info = stage_->Library()->GetInfo();
  view.takesTime = stage_->PluginTakesTime();
  FillPanelParameters();
  // What the latest frame was sent; before any, the clock as it stands.
  const HostClock& clock = stage_->Clock();
  // Once the pass has sent the clock at least once, the view shows exactly what the plugin was
  // given; before that, the clock as read now.
  const ClockReading reading = stage_->Pass() && stage_->Pass()->ClockFrames() > 0
                                   ? stage_->Pass()->LastReading()
                                   : clock.Read(0, vorn::ProgramClock::NowNs());
  // Emplaced on the first fill and overwritten in place on every later one.
  PanelClock& shownClock = view.clock ? *view.clock : view.clock.emplace();
  shownClock.playing = clock.Playing();
  shownClock.speed = clock.Speed();
  shownClock.unit = stage_->Unit();
  // Converted into the time unit currently selected for the plugin.
  shownClock.time = reading.Sent(shownClock.unit);
  shownClock.tempo = clock.Tempo();
  shownClock.barPhase = reading.barPhase;

  // Without a pass there are no diagnostics, but the clock above has already been filled.
  if (!stage_->Pass()) {
    view.diagnostics.reset();
    return;
  }
  const PluginDiagnostics& diagnostics = stage_->Pass()->Diagnostics();
  PanelDiagnostics& shown = view.diagnostics ? *view.diagnostics : view.diagnostics.emplace();
  shown.framesRendered = diagnostics.FramesRendered();
  shown.violations = diagnostics.Violations();
  shown.cpu = diagnostics.CpuTiming();
  shown.gpu = diagnostics.GpuTiming();
  shown.cpuHistory = diagnostics.CpuHistory();
  shown.gpuHistory = diagnostics.GpuHistory();
  shown.debugMessages = diagnostics.DebugMessages();
  shown.droppedDebugMessages = diagnostics.DroppedDebugMessages();
}

// When there is no instance or the Parameters section is closed, nothing is read from the plugin
// and the list is emptied.
void ExampleKavrin::FillPanelParameters() {
  std::vector<PanelParameter>& parameters = panelView_.parameters;
  if (!stage_->Instance() || !panelView_.IsOpen("Parameters")) {
    parameters.clear();
    return;
  }
  // Here an instance always comes with a loaded library.
  const PluginLibrary& library = *stage_->Library();
  const PluginInstance& instance = *stage_->Instance();
  const uint32_t count = library.GetParameterCount();
  // Refilled every frame: the entries, their texts and lists keep their storage.
  parameters.resize(count);
  for (PanelParameter& parameter : parameters) parameter.Reset();
  std::vector<uint32_t>& types = panelTypes_;
  // All types are read before the walk, because ChooseParameterWidget looks at the types from i
  // onward, for example the four types of a colour picker.
  types.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) types[i] = parameters[i].type = library.GetParameterType(i);
  // The panel's walk: a group's header decides for the parameters up to the next group name, and a colour
  // picker covers the three parameters after it.
  std::string& group = panelGroup_;
  // The walk starts outside any group, so ungrouped parameters at the start count as open.
  group.clear();
  bool open = true;
  for (uint32_t i = 0; i < count;) {
    PanelParameter& parameter = parameters[i];
    library.GetParameterGroup(i, parameter.group);
    if (parameter.group != group) {
      group = parameter.group;
      // Example with groups "", "A", "A", "B": the first parameter is always open. Both "A"
      // parameters follow IsOpen("A"), read once at index 1, and "B" is read at index 3.
      open = group.empty() || panelView_.IsOpen(group);
    }
    // A hidden parameter, or one in a closed group, advances the walk by one and gets no name or
    // value.
    if (!open || !instance.IsParameterVisible(i)) {
      ++i;
      continue;
    }
    parameter.shown = true;
    instance.GetDisplayName(i, parameter.name);
    const ParameterWidget widget = ChooseParameterWidget(types, i);
    switch (widget) {
      case ParameterWidget::CheckBox:
      case ParameterWidget::UnitSlider: parameter.number = instance.GetNumberValue(i); break;
      case ParameterWidget::Slider: {
        const FFGLRange range = library.GetParameterRange(i);
        parameter.minimum = range.minimum;
        parameter.maximum = range.maximum;
        parameter.number = instance.GetNumberValue(i);
        break;
      }
      case ParameterWidget::RgbaPicker:
      case ParameterWidget::HsbaPicker:
        // A picker reads four numbers, its own and those of the three parameters after it, which
        // the span then skips.
        for (uint32_t k = 0; k < 4; ++k) parameters[i + k].number = instance.GetNumberValue(i + k);
        break;
      case ParameterWidget::Options: {
        // The names and values are resized to the plugin's element count on every fill.
        const uint32_t elements = instance.GetElementCount(i);
        parameter.elementNames.resize(elements);
        parameter.elementValues.resize(elements);
        for (uint32_t e = 0; e < elements; ++e) {
          parameter.elementNames[e] = instance.GetElementName(i, e);
          parameter.elementValues[e] = instance.GetElementValue(i, e);
        }
        parameter.number = instance.GetNumberValue(i);
        break;
      }
      case ParameterWidget::File: {
        const uint32_t extensions = library.GetFileExtensionCount(i);
        for (uint32_t e = 0; e < extensions; ++e) parameter.fileExtensions.push_back(library.GetFileExtension(i, e));
        parameter.text = instance.GetTextValue(i);
        break;
      }
      case ParameterWidget::Text: parameter.text = instance.GetTextValue(i); break;
      case ParameterWidget::PushButton:
      case ParameterWidget::Label: break;
    }
    // Advances past every parameter the widget covers, so a picker's other channels are not
    // visited again.
    i += ParameterWidgetSpan(widget);
  }
}

}  // namespace kavrin
