// The example scene and its options.
#include "examples/framework/ExampleScene.h"

#include <cstdio>
#include <cstdlib>

#include "framework/DrawContext2D.h"
#include "threading/MainThread.h"
#include "threading/ProgramClock.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/OutputSetup.h"
#include "graph/PassBuilder.h"
#include "output/GfxOutputCreateInfoDisplay.h"
#include "output/GfxOutputManager.h"
#include "platform/Log.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

namespace {

// Accepts only decimal digits, so a sign, spaces or "12a" are refused. A digit string too large
// for strtoull gives ULLONG_MAX.
bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

// Unknown arguments are skipped without error, and a later repeat of an option overrides an
// earlier one. `message` is written only when null is returned.
std::optional<SceneOptions> ParseSceneOptions(const std::vector<std::string>& arguments, std::string& message) {
  SceneOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Tells whether a following argument exists to serve as this option's value.
    const bool hasValue = i + 1 < arguments.size();
    if (option == "-Validate") {
      options.validate = true;
    } else if (option == "-Overlay") {
      options.overlay = true;
    } else if (option == "-Title") {
      if (!hasValue) {
        message = "-Title needs a text.";
        return std::nullopt;
      }
      options.title = arguments[++i];
    } else if (option == "-Frames") {
      // The short-circuit means the value is consumed only when one exists.
      if (!hasValue || !ParseCount(arguments[++i], options.frameLimit)) {
        message = "-Frames needs a number of frames.";
        return std::nullopt;
      }
    } else if (option == "-Size") {
      // A missing value becomes an empty string, which then fails the search for 'x'.
      const std::string value = hasValue ? arguments[++i] : std::string();
      const size_t x = value.find('x');
      uint64_t width = 0, height = 0;
      // "1280x720" splits at position 4 into 1280 and 720. "1280x" fails on the empty height, and
      // "0x720" or "20000x720" fail the 1 to 16384 bounds.
      if (x == std::string::npos || !ParseCount(value.substr(0, x), width) ||
          !ParseCount(value.substr(x + 1), height) || width == 0 || height == 0 || width > 16384 || height > 16384) {
        message = "-Size needs a size such as 1280x720.";
        return std::nullopt;
      }
      options.width = static_cast<uint32_t>(width);
      options.height = static_cast<uint32_t>(height);
    }
  }
  return options;
}

void ScenePass::Setup(PassBuilder& builder, FrameBlackboard& blackboard) {
  const std::optional<OutputSetup> setup = blackboard.Get<OutputSetup>();
  // With no outputs the pass declares nothing, and its draw calls have no target.
  if (!setup || setup->count == 0) return;
  // The first output's image is cleared to kBackground when the pass begins.
  builder.AddOutput(setup->entries[0].image,
                    vk::ClearValue(vk::ClearColorValue(
                        std::array<float, 4>{kBackground[0], kBackground[1], kBackground[2], kBackground[3]})),
                    vk::PipelineStageFlagBits::eColorAttachmentOutput);
}

void ScenePass::Render(RenderPassRenderer& renderer, FrameBlackboard& blackboard) {
  (void)blackboard;
  DrawContext2D context(renderer);
  const DefaultImages& defaults = example_.Defaults();
  context.imageBlendMode = BlendOff;
  // Three bars in the middle of the window, in device coordinates (y down).
  context.DrawImage(defaults.images[DefaultImages::Red], -0.6f, -0.2f, 0.3f, 0.4f);
  // The three x values step by 0.45, and every other value is the same.
  context.DrawImage(defaults.images[DefaultImages::Green], -0.15f, -0.2f, 0.3f, 0.4f);
  context.DrawImage(defaults.images[DefaultImages::Blue], 0.3f, -0.2f, 0.3f, 0.4f);
  // Set after the images, so the colour applies to the text call that follows.
  context.colour = {1.0f, 0.85f, 0.3f, 1.0f};
  context.DrawText("Vorn example: Escape quits, the key left of 1 shows the statistics.", 0.0f, 0.45f,
                   TextAnchor::TopCentre, TextAlign::Left);
}

// The window title and the overlay flag come from the options before any output exists.
SceneExample::SceneExample(const SceneOptions& options) : Example("Vorn Example"), options_(options) {
  windowTitle_ = options.title;
  SetOverlayAtStart(options.overlay);
}

SceneExample::~SceneExample() = default;

bool SceneExample::Initialize() {
  // The pass lives from Initialize to Deinitialize; Build dereferences it, so it runs only in
  // between.
  pass_ = std::make_unique<ScenePass>(*this);
  return true;
}

void SceneExample::Deinitialize() { pass_.reset(); }

void SceneExample::Build(FrameGraph& graph, FrameBlackboard& blackboard) {
  (void)blackboard;
  graph.AddPass(*pass_);
}

void SceneExample::AfterExecution(FrameBlackboard& blackboard) {
  (void)blackboard;
  // fetch_add returns the old count, so adding one gives a 1-based frame number.
  const uint64_t frame = frames_.fetch_add(1, std::memory_order_relaxed) + 1;
  // With 10 warm-up frames, frame 11 sets the start time, and frame 12 sets the end time and 1
  // measured frame, so the frame that starts the clock is not counted.
  if (frame == warmUpFrames_ + 1) measureStartNs_ = ProgramClock::NowNs();
  if (frame > warmUpFrames_ + 1) {
    measureEndNs_ = ProgramClock::NowNs();
    measuredFrames_ = frame - warmUpFrames_ - 1;
  }
  // The stop flag is atomic: the main loop ends after its current turn.
  if (options_.frameLimit != 0 && frame == options_.frameLimit) MainThread::Get().RequestStop();
}

bool SceneExample::SetupOutputs(GfxOutputManager& outputs) {
  // Parsing never accepts a width of 0, so 0 means no -Size was given, and the base class's
  // outputs are used.
  if (options_.width == 0) return Example::SetupOutputs(outputs);
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> infos = outputs.EnumerateCreateInfos(DisplayOutputType());
  if (infos.empty()) return false;
  // The last create info is used; if it is not a display description, no output is made.
  auto* display = dynamic_cast<GfxOutputCreateInfoDisplay*>(infos.back().get());
  if (display == nullptr) return false;
  const GfxRect& area = display->display.workArea;
  display->title = windowTitle_;
  // The window's top-left corner is at the work area's top-left, and its right and bottom edges
  // are offset by the requested width and height.
  display->rect = {area.left, area.top, area.left + static_cast<int32_t>(options_.width),
                   area.top + static_cast<int32_t>(options_.height)};
  display->framed = 1;
  display->vsync = 0;
  display->noTearing = 1;
  return outputs.CreateOutput(*display).IsValid();
}

void SceneExample::ConfigureInstance(InstanceRequirements& requirements) {
  if (!options_.validate) return;
  // Copied from a named string: GCC 12 warns wrongly about a temporary made from the literal here.
  static const std::string kValidationLayer = "VK_LAYER_KHRONOS_validation";
  requirements.requiredLayers.push_back(kValidationLayer);
  requirements.synchronizationValidation = true;
  // The lambda captures validationErrors_ by value. Messages without the error severity bit are
  // ignored, and each error is counted and printed to stderr.
  requirements.debugCallback = [errors = validationErrors_](const InstanceDebugMessage& message) {
    if ((message.severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) == 0) return;
    errors->fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "Validation error: %s\n", message.text.c_str());
  };
}

}  // namespace vorn
