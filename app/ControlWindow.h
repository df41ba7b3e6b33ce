// The control panel's rules that need no ImGui: which widget a parameter gets, the text an option list
// shows, the file filter of a file parameter, and the sizes of a frame's passes beside the panel; and the
// path row the panel draws with ImGui.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/OutputSetup.h"

namespace kavrin {

enum class ParameterWidget {
  CheckBox,
  PushButton,
  // A float slider over the range the plugin gives (0 to 1 when it does not answer).
  Slider,
  // A float slider from 0 to 1 without asking the plugin.
  UnitSlider,
  // One colour picker for this parameter and the three after it.
  RgbaPicker,
  HsbaPicker,
  Options,
  File,
  Text,
  // Only the label.
  Label,
};

// The widget for parameter `index` from every parameter's type (code 15). A colour picker needs the next
// three types exactly (3, 4, 203 after 2; 201, 202, 203 after 200); otherwise the first is a slider.
ParameterWidget ChooseParameterWidget(const std::vector<uint32_t>& types, uint32_t index);

// How many parameters the widget covers.
inline uint32_t ParameterWidgetSpan(ParameterWidget widget) {
  return widget == ParameterWidget::RgbaPicker || widget == ParameterWidget::HsbaPicker ? 4 : 1;
}

// The closed option list's text: the name of the first element whose value equals the current value
// exactly, else the value formatted with "%f".
std::string OptionLabel(const std::vector<std::string>& names, const std::vector<float>& values, float current);

// The dialog filter of a file parameter from its extensions (without dots): ".e File{.e lower-cased}," for
// each; ",.*" (all files) without any.
std::string FileParameterFilter(const std::vector<std::string>& extensions);

// The panel's width in whole pixels at UI scale s: 360 units, the strip the output pass leaves it.
uint32_t ControlWindowPixels(float uiScale);

// What Build sets for one frame.
struct FramePlan {
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  uint32_t pluginWidth = 0;
  uint32_t pluginHeight = 0;
};

// The UI pass covers the first output; a source plugin renders the area beside the panel (at least one
// pixel wide, however narrow the window), any other plugin at input 1's size. Nothing without an output
// entry this frame (a minimised window).
std::optional<FramePlan> PlanFrame(const vorn::OutputSetup* setup, float uiScale, bool sourcePlugin,
                                   uint32_t input1Width, uint32_t input1Height);

// A text field's 256-byte buffer: longer text is cut.
struct TextBuffer {
  explicit TextBuffer(const std::string& text) {
    const size_t length = std::min(text.size(), sizeof(bytes) - 1);
    std::memcpy(bytes, text.data(), length);
    bytes[length] = '\0';
  }
  char bytes[256];
};

// ImGui widgets, between NewFrame and Render inside a window.
//
// A text field with the path and a "Browse" button that opens the process's file dialog with the title and
// filter in the path's folder. True when a path was chosen (Enter in the field, or a file in the dialog),
// which is then in `path`. `trailingWidth` keeps room on the row for a widget the caller puts after it.
bool PathSelector(std::string_view label, std::string& path, std::string_view title, std::string_view filter,
                  float trailingWidth = 0.0f);

}  // namespace kavrin
