// The plugin pass's diagnostics in real frames on llvmpipe and lavapipe: violations with their frames and the
// log lines when the set changes, timing summaries (a plugin that busy-waits, GPU results some frames later),
// OpenGL debug messages blamed on the plugin call they arose in and never on the host, and a plugin timing
// itself with its own query. Also the timing series' arithmetic without a GPU.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PluginDiagnostics.h"
#include "platform/Log.h"
#include "tests/app/PluginPassFixture.h"
#include "tests/app/PluginTestSupport.h"
#include "tests/support/LogCapture.h"

namespace kavrin::test {
namespace {

using vorn::LogWarning;
using vorn::test::Matches;
using vorn::test::Rgba;

TEST(TimingSeries, WindowAndOverallSummaries) {
  // The overall median is the lower middle sample's histogram bin.
  struct Case {
    std::vector<float> samples;
    double min, median, max, overallMedian;
  };
  const Case cases[] = {
      {{3.0f, 1.0f, 2.0f}, 1.0, 2.0, 3.0, 2.0},
      {{4.0f, 1.0f, 3.0f, 2.0f}, 1.0, 2.5, 4.0, 2.0},
      {{5.0f}, 5.0, 5.0, 5.0, 5.0},
  };
  for (const Case& c : cases) {
    TimingSeries series;
    int64_t now = 0;
    for (float ms : c.samples) series.Add(now += 1'000'000, ms);
    const TimingSummary window = series.Window();
    EXPECT_EQ(window.samples, c.samples.size());
    EXPECT_DOUBLE_EQ(window.minMs, c.min);
    EXPECT_DOUBLE_EQ(window.medianMs, c.median);
    EXPECT_DOUBLE_EQ(window.maxMs, c.max);
    EXPECT_DOUBLE_EQ(window.lastMs, c.samples.back());
    const TimingSummary overall = series.Overall();
    EXPECT_EQ(overall.samples, c.samples.size());
    EXPECT_DOUBLE_EQ(overall.minMs, c.min);
    EXPECT_DOUBLE_EQ(overall.maxMs, c.max);
    // From 2% bins: within a bin of a sample on the middle.
    EXPECT_NEAR(overall.medianMs, c.overallMedian, 0.02 * c.overallMedian);
  }
}

TEST(TimingSeries, TheWindowKeepsTheLastSecondsTheOverallEverything) {
  TimingSeries series;
  // 10 s at 100 frames a second: 1 ms for the first 5 s, then 9 ms.
  for (int frame = 0; frame < 1000; ++frame) series.Add(int64_t{frame} * 10'000'000, frame < 500 ? 1.0f : 9.0f);
  const TimingSummary window = series.Window();
  EXPECT_LE(window.samples, 501u);
  EXPECT_GE(window.samples, 499u);
  EXPECT_EQ(series.History().size(), window.samples);
  EXPECT_DOUBLE_EQ(window.medianMs, 9.0);
  const TimingSummary overall = series.Overall();
  EXPECT_EQ(overall.samples, 1000u);
  EXPECT_DOUBLE_EQ(overall.minMs, 1.0);
  EXPECT_DOUBLE_EQ(overall.maxMs, 9.0);
  // Many samples in a burst: the window is capped.
  for (int i = 0; i < 5000; ++i) series.Add(10'000'000'000 + i, 2.0f);
  EXPECT_EQ(series.History().size(), TimingSeries::kWindowMax);
}

class PluginDiagnosticsTest : public PluginPassFixture {
 protected:
  void SetUp() override {
    SetUpPass(
        32, 16,
        [](uint32_t, uint32_t) {
          return Rgba{10, 20, 30, 255};
        },
        [](uint32_t, uint32_t) {
          return Rgba{40, 50, 60, 255};
        });
  }
  const PluginDiagnostics& Diagnostics() const { return pass_->Diagnostics(); }
  const ViolationRecord* Find(const std::string& message) const {
    for (const ViolationRecord& record : Diagnostics().Violations())
      if (record.message == message) return &record;
    return nullptr;
  }
};

constexpr const char* kProgram = "FFGL API violation: Plugin doesn't reset shader program.";
constexpr const char* kBlend = "FFGL api violation: Plugin doesn't reset the blend mode.";
constexpr const char* kTexture = "FFGL API violation: Plugin doesn't unbind it's textures.";

TEST_F(PluginDiagnosticsTest, ViolationsKeepTheirFramesAndTheLogHearsOnlyOfChanges) {
  Load(TestPlugin("DirtyState"));
  vorn::LogCapture log;
  // Frames 1-3: program, blend, a pending error and the same texture message on two units; 4-5 blend only;
  // 6-7 clean. The check repairs nothing, so the test puts the state back between phases.
  instance_->SetTextValue(0, "program,blend,invalidOperation,texture:2d:0,texture:2d:3");
  for (int frame = 1; frame <= 3; ++frame) ASSERT_TRUE(Frame());
  EXPECT_EQ(Diagnostics().ActiveViolations(),
            (std::vector<std::string>{"OpenGL error: Invalid Operation", kProgram, kTexture, kBlend}));
  instance_->SetTextValue(0, "blend");
  glUseProgram(0);
  for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE3}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  for (int frame = 4; frame <= 5; ++frame) ASSERT_TRUE(Frame());
  EXPECT_EQ(Diagnostics().ActiveViolations(), std::vector<std::string>{kBlend});
  instance_->SetTextValue(0, "");
  glDisable(GL_BLEND);
  for (int frame = 6; frame <= 7; ++frame) ASSERT_TRUE(Frame());

  EXPECT_EQ(Diagnostics().FramesRendered(), 7u);
  EXPECT_TRUE(Diagnostics().ActiveViolations().empty());
  struct Expected {
    const char* message;
    uint64_t first, last, count;
  };
  const Expected expected[] = {
      {"OpenGL error: Invalid Operation", 1, 3, 3}, {kProgram, 1, 3, 3}, {kTexture, 1, 3, 3}, {kBlend, 1, 5, 5}};
  ASSERT_EQ(Diagnostics().Violations().size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.message);
    const ViolationRecord* record = Find(e.message);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->firstFrame, e.first);
    EXPECT_EQ(record->lastFrame, e.last);
    EXPECT_EQ(record->frameCount, e.count);
    EXPECT_FALSE(record->active);
  }
  // The uniform set without a program also arrives as a debug message; only the state check's lines here.
  std::vector<std::string> warnings;
  for (const std::string& message : log.Messages(LogWarning))
    if (message.rfind("Plugin state check:", 0) == 0) warnings.push_back(message);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          std::string("Plugin state check: 4 violation(s): OpenGL error: Invalid Operation ") +
                              kProgram + " " + kTexture + " " + kBlend,
                          std::string("Plugin state check: 1 violation(s): ") + kBlend,
                          "Plugin state check: clean again.",
                      }));

  // Another instance starts from nothing.
  std::unique_ptr<PluginInstance> second = CreatePluginInstance(*library_, *context_);
  ASSERT_NE(second, nullptr);
  pass_->SetInstance(second.get());
  EXPECT_EQ(Diagnostics().FramesRendered(), 0u);
  EXPECT_TRUE(Diagnostics().Violations().empty());
  EXPECT_EQ(Diagnostics().CpuTiming().samples, 0u);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Diagnostics().FramesRendered(), 1u);
  pass_->SetInstance(instance_.get());
  second.reset();
}

TEST_F(PluginDiagnosticsTest, ABusyPluginsCpuTimeAndGpuResultsAFewFramesLater) {
  Load(TestPlugin("Workload"));
  instance_->SetTextValue(0, "busy:5");
  constexpr size_t kFrames = 12;
  for (size_t frame = 1; frame <= kFrames; ++frame) {
    ASSERT_TRUE(Frame());
    // Never before the delay: the first result is read three frames after its own.
    if (frame <= PluginGpuTimer::kDelayFrames) {
      EXPECT_EQ(Diagnostics().GpuTiming().samples, 0u) << frame;
    }
  }
  const TimingSummary cpu = Diagnostics().CpuTiming();
  EXPECT_EQ(cpu.samples, kFrames);
  EXPECT_EQ(Diagnostics().CpuHistory().size(), kFrames);
  EXPECT_GE(cpu.medianMs, 4.0);
  EXPECT_LE(cpu.minMs, cpu.medianMs);
  EXPECT_LE(cpu.medianMs, cpu.maxMs);
  EXPECT_GE(cpu.lastMs, cpu.minMs);
  EXPECT_EQ(Diagnostics().CpuTimingOverall().samples, kFrames);
  EXPECT_GE(Diagnostics().CpuTimingOverall().medianMs, 4.0);

  const TimingSummary gpu = Diagnostics().GpuTiming();
  EXPECT_GE(gpu.samples, 1u);
  EXPECT_LE(gpu.samples, kFrames - PluginGpuTimer::kDelayFrames);
  EXPECT_EQ(Diagnostics().GpuHistory().size(), gpu.samples);
  EXPECT_GE(gpu.minMs, 0.0);
  EXPECT_LE(gpu.minMs, gpu.medianMs);
  EXPECT_LE(gpu.medianMs, gpu.maxMs);
  // The plugin's own pixels, timed or not.
  EXPECT_TRUE(Matches(ReadOutput(), [](uint32_t, uint32_t) { return Rgba{0, 0, 255, 255}; }));
}

TEST_F(PluginDiagnosticsTest, ADebugMessageIsBlamedOnProcessOnceWithCountsAndTheHostsAreNot) {
  Load(TestPlugin("Workload"));
  instance_->SetTextValue(0, "glError");
  vorn::LogCapture log;
  const uint64_t hostBefore = PluginDiagnostics::HostDebugMessages();
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(Frame());

  ASSERT_EQ(Diagnostics().DebugMessages().size(), 1u);
  const DebugMessageRecord& record = Diagnostics().DebugMessages()[0];
  EXPECT_EQ(record.call, "Process (code 17)");
  EXPECT_EQ(record.count, 3u);
  EXPECT_EQ(record.firstFrame, 1u);
  EXPECT_EQ(record.type, static_cast<uint32_t>(GL_DEBUG_TYPE_ERROR));
  EXPECT_EQ(record.source, static_cast<uint32_t>(GL_DEBUG_SOURCE_API));
  EXPECT_FALSE(record.text.empty());
  EXPECT_EQ(log.Messages(LogWarning).size(), 2u) << "the debug message and the state check, once each";
  EXPECT_TRUE(log.Contains(LogWarning, "OpenGL debug message during Process (code 17): " + record.text));
  ASSERT_NE(Find("OpenGL error: Invalid Enum"), nullptr);
  EXPECT_EQ(Find("OpenGL error: Invalid Enum")->frameCount, 3u);

  // The host's own mistakes, between frames and inside the frame before the plugin runs, are counted as the
  // host's and reach neither the plugin's messages nor its state check.
  instance_->SetTextValue(0, "");
  glEnable(0);
  EXPECT_EQ(PluginDiagnostics::HostDebugMessages(), hostBefore + 1);
  ASSERT_TRUE(RenderFrame([&](vorn::FrameGraph& graph, vorn::FrameBlackboard& blackboard) {
    glEnable(0);
    pass_->AddToFrameGraph(graph, blackboard);
    CopyFrom(*pass_);
  }));
  EXPECT_EQ(PluginDiagnostics::HostDebugMessages(), hostBefore + 2);
  EXPECT_EQ(Diagnostics().DebugMessages().size(), 1u);
  EXPECT_EQ(Diagnostics().DebugMessages()[0].count, 3u);
  EXPECT_TRUE(pass_->LastCheck().noError);
  EXPECT_TRUE(Diagnostics().ActiveViolations().empty());
}

TEST_F(PluginDiagnosticsTest, APluginTimingItselfIsNotDisturbedByTheHostsTiming) {
  Load(TestPlugin("Workload"));
  instance_->SetTextValue(0, "timeElapsed");
  for (int frame = 0; frame < 6; ++frame) {
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(pass_->LastCheck().noError) << pass_->LastCheck().errorText << " in frame " << frame;
  }
  EXPECT_TRUE(Diagnostics().Violations().empty());
  EXPECT_TRUE(Diagnostics().DebugMessages().empty());
  EXPECT_GE(Diagnostics().GpuTiming().samples, 1u);
}

TEST_F(PluginDiagnosticsTest, WithCaptureOffNothingIsTimedOrCaptured) {
  Load(TestPlugin("Workload"));
  pass_->SetTimingAndDebugCapture(false);
  instance_->SetTextValue(0, "busy:1");
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(Frame());
  EXPECT_EQ(Diagnostics().FramesRendered(), 5u);
  EXPECT_EQ(Diagnostics().CpuTiming().samples, 0u);
  EXPECT_EQ(Diagnostics().GpuTiming().samples, 0u);
}

}  // namespace
}  // namespace kavrin::test
