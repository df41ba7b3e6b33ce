// The plugin pass in real frames: shipped and test plugins run through the OpenGL pass and the frame
// graph on llvmpipe and lavapipe under the validation referee, and the offscreen output is compared pixel
// by pixel with what the test computes. Also the state check per frame, the FFGL call order, the sizes
// in the texture records, and a thousand frames under synchronisation validation.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graph/FrameGraph.h"
#include "tests/app/PluginPassFixture.h"
#include "tests/app/PluginTestSupport.h"

namespace kavrin::test {
namespace {

using vorn::test::Matches;
using vorn::test::Rgba;

Rgba First(uint32_t x, uint32_t y) { return {uint8_t(2 * x), uint8_t(4 * y), 100, 255}; }
Rgba Second(uint32_t x, uint32_t y) { return {uint8_t(254 - 2 * x), uint8_t(2 * y), 50, 255}; }

class RenderPassFFGLTest : public PluginPassFixture {
 protected:
  void SetUp() override { SetUpPass(64, 32, First, Second); }

  CallLog calls_;
};

TEST_F(RenderPassFFGLTest, GradientSourceAtTwoSizes) {
  Load(ExamplePlugin("KavrinGradient"));
  // Still stripes, eight across: red (RGBA) and white (no saturation, full brightness).
  const float values[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 2.0f};
  for (uint32_t i = 0; i < 10; ++i) instance_->SetNumberValue(i, values[i]);
  for (auto [width, height] : {std::pair<uint32_t, uint32_t>{64, 32}, {160, 48}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    UseSize(width, height);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(Matches(ReadOutput(), [&](uint32_t x, uint32_t) {
      const double stripe = (x + 0.5) / width * 8.0;
      return stripe - std::floor(stripe) >= 0.5 ? Rgba{255, 255, 255, 255} : Rgba{255, 0, 0, 255};
    }));
    EXPECT_TRUE(pass_->LastCheck().noError);
    EXPECT_TRUE(pass_->LastCheck().violations.empty());
  }
}

TEST_F(RenderPassFFGLTest, PixelateEffectOverAKnownInput) {
  Load(ExamplePlugin("KavrinPixelate"));
  instance_->SetNumberValue(0, 8.0f);
  ASSERT_TRUE(Frame());
  // The plugin works bottom-up: its cell centres sit 4 pixels into each 8-pixel cell counted from the
  // bottom row, and its texel row r is the input's row 31 - r.
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t x, uint32_t y) {
    const uint32_t row = 31 - y;
    const uint32_t centreX = x / 8 * 8 + 4, centreRow = row / 8 * 8 + 4;
    return First(centreX, 31 - centreRow);
  }));
}

TEST_F(RenderPassFFGLTest, CrossfadeMixerOverTwoInputs) {
  Load(ExamplePlugin("KavrinCrossfade"));
  struct Case {
    float mix;
    std::function<Rgba(uint32_t, uint32_t)> expected;
  };
  const Case cases[] = {
      {0.0f, First},
      {0.5f,
       [](uint32_t x, uint32_t y) {
         const Rgba a = First(x, y), b = Second(x, y);
         return Rgba{uint8_t((a.r + b.r) / 2), uint8_t((a.g + b.g) / 2), uint8_t((a.b + b.b) / 2), 255};
       }},
      {1.0f, Second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mix);
    instance_->SetNumberValue(0, c.mix);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(Matches(ReadOutput(), c.expected));
  }
}

TEST_F(RenderPassFFGLTest, AHalfTransparentColourIsKeptExactly) {
  Load(TestPlugin("TestSource"));
  const Rgba colour{51, 102, 153, 128};
  instance_->SetNumberValue(0, colour.r / 255.0f);
  instance_->SetNumberValue(1, colour.g / 255.0f);
  instance_->SetNumberValue(2, colour.b / 255.0f);
  instance_->SetNumberValue(3, colour.a / 255.0f);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(Matches(ReadOutput(), [&](uint32_t, uint32_t) { return colour; }));
}

TEST_F(RenderPassFFGLTest, DirtyStatePluginGetsExactlyItsViolationsAndTheNextFrameRenders) {
  Load(TestPlugin("DirtyState"));
  instance_->SetTextValue(0, "program,activeTexture:3,blend,invalidOperation");
  const std::vector<std::string> expected = {
      "FFGL API violation: Plugin doesn't reset shader program.",
      "FFGL API violation: Plugin doesn't reset active texture unit.",
      "FFGL api violation: Plugin doesn't reset the blend mode.",
  };
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(Frame());
    const GLCheckReport& report = pass_->LastCheck();
    EXPECT_FALSE(report.noError);
    EXPECT_EQ(report.errorText, "Invalid Operation");
    EXPECT_EQ(report.violations, expected);
    // The plugin clears to green first: the state it left behind does not stop the next frame.
    EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{0, 255, 0, 255}; }));
  }
  // The interop's own OpenGL work raised nothing the plugin would be blamed for.
  instance_->SetTextValue(0, "");
  glUseProgram(0);
  glDisable(GL_BLEND);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(pass_->LastCheck().noError);
  EXPECT_EQ(pass_->LastCheck().violations, std::vector<std::string>{});
}

// Code 23 then 17 per frame, with the viewport and texture records of that frame.
struct FrameCalls {
  std::string resize;
  std::string process;
};

std::vector<FrameCalls> ResizeAndProcess(const std::vector<Call>& calls) {
  std::vector<FrameCalls> frames;
  for (const Call& call : calls) {
    if (call.code == 23) frames.push_back({call.detail, ""});
    if (call.code == 17) {
      if (frames.empty() || !frames.back().process.empty()) frames.push_back({"(no resize first)", ""});
      frames.back().process = call.detail;
    }
  }
  return frames;
}

// "fbo=<name> inputs=2 <texture>:64x32/64x32 ..." without the names, which the host chooses.
std::string Sizes(const std::string& process) {
  std::istringstream words(process);
  std::string word, sizes;
  while (words >> word) {
    if (word.rfind("fbo=", 0) == 0) continue;
    const size_t colon = word.find(':');
    sizes += (sizes.empty() ? "" : " ") + (colon == std::string::npos ? word : word.substr(colon + 1));
  }
  return sizes;
}

TEST_F(RenderPassFFGLTest, ResizeComesBeforeProcessEveryFrameAndRecordsTheRegisteredSizes) {
  Load(TestPlugin("Recorder"));
  calls_.Clear();
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  UseSize(48, 24);
  ASSERT_TRUE(Frame());
  // An input replaced after the frame registered its inputs reaches the plugin next frame; this frame's
  // records keep the size of the texture it gets.
  const vorn::ImageHandle smaller = UploadImage(20, 10, First);
  ASSERT_TRUE(RenderFrame([&](vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
    pass_->AddToFrameGraph(graph, blackboard);
    CopyFrom(*pass_);
    pass_->SetInput1(smaller);
  }));
  ASSERT_TRUE(Frame());
  const std::vector<FrameCalls> frames = ResizeAndProcess(calls_.Read("Recorder"));
  ASSERT_EQ(frames.size(), 5u);
  const char* viewports[] = {"viewport=0,0,64,32", "viewport=0,0,64,32", "viewport=0,0,48,24", "viewport=0,0,48,24",
                             "viewport=0,0,48,24"};
  const char* sizes[] = {"inputs=2 64x32/64x32 64x32/64x32", "inputs=2 64x32/64x32 64x32/64x32",
                         "inputs=2 64x32/64x32 64x32/64x32", "inputs=2 64x32/64x32 64x32/64x32",
                         "inputs=2 20x10/20x10 64x32/64x32"};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].resize, viewports[i]);
    EXPECT_EQ(Sizes(frames[i].process), sizes[i]);
  }
}

TEST_F(RenderPassFFGLTest, WithoutAPluginTheOutputIsTransparent) {
  for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(Frame());
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 0}; }));
  EXPECT_TRUE(pass_->LastCheck().noError);
  EXPECT_TRUE(pass_->LastCheck().violations.empty());
}

TEST_F(RenderPassFFGLTest, AThousandFramesUnderSynchronisationValidation) {
  Load(ExamplePlugin("KavrinGradient"));
  instance_->SetNumberValue(8, 4.0f);  // moving
  UseSize(32, 32);
  uint64_t created = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    ASSERT_TRUE(Frame()) << frame;
    if (frame == 3) created = manager_->ImagesCreated();
  }
  // The steady state leases; it makes no shared image.
  EXPECT_EQ(manager_->ImagesCreated(), created);
  EXPECT_TRUE(pass_->LastCheck().noError);
  EXPECT_TRUE(pass_->LastCheck().violations.empty());
  size_t errors = 0;
  for (const vorn::InstanceDebugMessage& message : ValidationMessages())
    errors += (message.severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
  EXPECT_EQ(errors, 0u);
}

// Before every frame's code 17 a plugin that takes the time gets code 20 from the pass's clock, then code 38;
// the unit can change between frames and the probe shows what arrived.
TEST_F(RenderPassFFGLTest, EveryFrameIsSentTheClockBeforeItIsProcessed) {
  Load(TestPlugin("TimeProbe"));
  HostClock clock;
  clock.StepByFrame(10.0, 2.0);
  clock.SetTempo(60.0, 0);
  pass_->SetClock(&clock);
  calls_.Clear();
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  pass_->SetTimeUnit(TimeUnit::Milliseconds);
  ASSERT_TRUE(Frame());
  // 11 s at 60 beats a minute: beat 11, three quarters through the third bar.
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t x, uint32_t) {
    return x < 32 ? Rgba{11000 % 256, 0, 60, 255} : Rgba{192, 0, 0, 255};
  }));
  std::vector<std::string> sequence;
  for (const Call& call : calls_.Read("TimeProbe"))
    if (call.code == 17 || call.code == 20 || call.code == 23 || call.code == 38)
      sequence.push_back(std::to_string(call.code) + (call.code == 20 || call.code == 38 ? " " + call.detail : ""));
  EXPECT_EQ(sequence, (std::vector<std::string>{"23", "20 time=10", "38 bpm=60 phase=0.5", "17",      //
                                                "23", "20 time=10.5", "38 bpm=60 phase=0.625", "17",  //
                                                "23", "20 time=11000", "38 bpm=60 phase=0.75", "17"}));
  EXPECT_EQ(pass_->LastReading().seconds, 11.0);
  EXPECT_EQ(pass_->ClockFrames(), 3u);
}

}  // namespace
}  // namespace kavrin::test
