// A source with one parameter of every type the host shows, colour groups (whole and broken), option
// elements, display names, groups (one of them split), a hidden parameter and file extensions.
#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

// Clears to the RGBA colour group so a host can see the values arrive.
class ColourInstance : public kit::Instance {
 public:
  void Process(const kit::ProcessRecord&) override {
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(Number(2), Number(3), Number(4), Number(5));
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
  }
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KALL";
  p.name = "AllTypes";
  p.type = Source;
  p.recordCalls = true;
  p.parameters = {
      {.name = "Enabled", .type = Boolean, .defaultNumber = 1.0f, .group = "Switches"},
      {.name = "Trigger", .type = Event, .group = "Switches"},
      {.name = "Red", .type = Red, .defaultNumber = 0.1f, .group = "Colour"},
      {.name = "Green", .type = Green, .defaultNumber = 0.2f, .group = "Colour"},
      {.name = "Blue", .type = Blue, .defaultNumber = 0.3f, .group = "Colour"},
      {.name = "Alpha", .type = Alpha, .defaultNumber = 0.4f, .group = "Colour"},
      {.name = "Hue", .type = Hue, .defaultNumber = 0.5f, .group = "Colour"},
      {.name = "Saturation", .type = Saturation, .defaultNumber = 0.6f, .group = "Colour"},
      {.name = "Brightness", .type = Brightness, .defaultNumber = 0.7f, .group = "Colour"},
      {.name = "HSB Alpha", .type = Alpha, .defaultNumber = 0.8f, .group = "Colour"},
      {.name = "Red 2", .type = Red, .defaultNumber = 1.0f},
      {.name = "Green 2", .type = Green},
      {.name = "Blue 2", .type = Blue},
      {.name = "Not Alpha", .type = Standard, .defaultNumber = 1.0f},
      {.name = "Size", .defaultNumber = 4.0f, .minimum = 2.0f, .maximum = 10.0f, .displayName = "Size (px)"},
      {.name = "Mode",
       .type = Option,
       .defaultNumber = 0.5f,
       .elements = {{"Off", 0.0f}, {"Half", 0.5f}, {"Full", 1.0f}}},
      {.name = "Image", .type = File, .extensions = {"png", "jpg", "TGA"}},
      {.name = "Caption", .type = Text, .defaultText = "Kavrin"},
      {.name = "Secret", .defaultNumber = 0.5f, .visible = false},
      {.name = "Unknown", .type = 13},
      {.name = "Late Switch", .type = Boolean, .group = "Switches"},
  };
  p.create = [] { return std::make_unique<ColourInstance>(); };
  return p;
}
