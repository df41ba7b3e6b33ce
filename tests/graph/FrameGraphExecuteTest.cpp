// What an execution asks of the device: images made, barriers recorded into which command buffer, passes
// begun and ended in order, clears and submissions, read back from the recording device.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

using Layout = vk::ImageLayout;
using Stage = vk::PipelineStageFlagBits;
using Access = vk::AccessFlagBits;
using test::kColourLayout;
using test::kColourStage;
using test::kFragmentStage;
using test::kReadLayout;
using test::kVertexStage;

// A frame being built for a case: images by name, passes named "pass 0", "pass 1", ... in the order added.
struct Scene {
  // The frame under test; its recording device keeps every step that Execute and GiveBack ask of
  // it, and Trace reads those steps back.
  test::Frame frame;
  // Names for image handles, which Trace uses to print readable trace lines; a handle missing from
  // this map is not named in the expected traces.
  std::map<std::string, FrameGraphImage> images;
  // Names keyed by pass address, given in the order passes are added; culled passes keep their
  // number, so a frame whose only recorded pass was the second one added prints "begin pass 1".
  std::map<const RenderPass*, std::string> passes;

  // Returns the pass itself so a case can hand it to RequestEarlyTransitions or later read its
  // frameSubmitted count.
  test::LambdaPass& Add(std::function<void(PassBuilder&)> setup) {
    test::LambdaPass& pass = frame.Add(std::move(setup));
    // The right side of an assignment is sequenced before the left in C++17, so size() is read
    // before operator[] inserts: the first pass added becomes "pass 0", the second "pass 1".
    passes[&pass] = "pass " + std::to_string(passes.size());
    return pass;
  }
  // A new transient image written by a pass.
  void Create(PassBuilder& builder, const std::string& name) {
    // Given a clear value, so the pass that makes the image begins with "name:clear"; its handle
    // is stored here so a later pass's setup can read it.
    images[name] = builder.CreateOutput(test::Image2D(64, 32), vk::ClearValue{}, kColourStage, kColourLayout);
  }
  // Formats the device's recorded steps as lines such as "#1 begin pass 0 a:clear", where the
  // number after # is the command buffer the step went into.
  std::vector<std::string> Trace() const { return test::Trace(frame.device.Steps(), images, passes); }
};

struct ExecuteCase {
  const char* name;
  // Fills a fresh Scene with outputs and passes; it runs before Compile, which sees everything it
  // added.
  std::function<void(Scene&)> build;
  // The full expected trace, in order: each line must match, so an extra or reordered barrier
  // fails the case.
  std::vector<std::string> trace;
};

class FrameGraphExecuteTest : public ::testing::TestWithParam<ExecuteCase> {};

// Build, compile and execute, then check the recorded work; a successful frame must leave its
// fenced submission reported as finished.
TEST_P(FrameGraphExecuteTest, RecordsThePlanOnTheDevice) {
  const ExecuteCase& c = GetParam();
  Scene scene;
  c.build(scene);
  ASSERT_TRUE(scene.frame.graph.Compile());
  ASSERT_TRUE(scene.frame.graph.Execute());
  EXPECT_EQ(scene.Trace(), c.trace);
  // An empty string means the checker found no misuse of command buffers in the recorded steps.
  EXPECT_EQ(test::CheckCommandBufferUse(scene.frame.device.Steps()), "");
  EXPECT_TRUE(scene.frame.graph.PollFinished());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameGraphExecuteTest,
    ::testing::Values(
        ExecuteCase{
            "WriteThenRead",
            [](Scene& s) {
              // The default engine output ends the frame in PresentSrcKHR, as the last barrier of
              // each default-output trace shows.
              s.images["out"] = s.frame.EngineOutput();
              // Pass 0 only makes "a"; with no reader it would be culled, so the next pass's read
              // keeps it alive.
              s.Add([&s](PassBuilder& b) { s.Create(b, "a"); });
              // Each pass records into its own command buffer and has its own submission; the
              // final transitions go in one more buffer, and only that submission carries the
              // fence.
              s.Add([&s](PassBuilder& b) {
                b.AddInput(s.images["a"], kFragmentStage, kReadLayout);
                b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage);
              });
            },
            {"create a", "#0 barrier a Undefined > ColorAttachmentOptimal", "#0 begin pass 0 a:clear", "#0 end pass 0",
             "submit graphics #0", "#1 barrier a ColorAttachmentOptimal > ShaderReadOnlyOptimal",
             "#1 barrier out Undefined > ColorAttachmentOptimal", "#1 begin pass 1 out:clear", "#1 end pass 1",
             "submit graphics #1", "#2 barrier out ColorAttachmentOptimal > PresentSrcKHR",
             "submit graphics #2 fence"}},
        // The second reader needs no transition; the overlay loads what the first drawing left.
        ExecuteCase{
            "ReadAfterReadAndAnOverlay",
            [](Scene& s) {
              s.images["out"] = s.frame.EngineOutput();
              s.Add([&s](PassBuilder& b) { s.Create(b, "a"); });
              s.Add([&s](PassBuilder& b) {
                b.AddInput(s.images["a"], kFragmentStage, kReadLayout);
                b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage);
              });
              // Reads "a" in the layout it is already in, so no barrier for "a" precedes pass 2;
              // leaving out the clear value loads "out", which still needs a
              // ColorAttachmentOptimal to ColorAttachmentOptimal barrier after pass 1's write.
              s.Add([&s](PassBuilder& b) {
                b.AddInput(s.images["a"], kVertexStage, kReadLayout);
                b.AddOutput(s.images["out"], std::nullopt, kColourStage);
              });
            },
            {"create a", "#0 barrier a Undefined > ColorAttachmentOptimal", "#0 begin pass 0 a:clear", "#0 end pass 0",
             "submit graphics #0", "#1 barrier a ColorAttachmentOptimal > ShaderReadOnlyOptimal",
             "#1 barrier out Undefined > ColorAttachmentOptimal", "#1 begin pass 1 out:clear", "#1 end pass 1",
             "submit graphics #1", "#2 barrier out ColorAttachmentOptimal > ColorAttachmentOptimal",
             "#2 begin pass 2 out:load", "#2 end pass 2", "submit graphics #2",
             "#3 barrier out ColorAttachmentOptimal > PresentSrcKHR", "submit graphics #3 fence"}},
        ExecuteCase{"OutputForTransferOnTheGraphicsQueue",
                    [](Scene& s) {
                      // Same queue family as the passes, so the final work is one plain transition
                      // to TransferSrcOptimal and no semaphore is needed.
                      s.images["out"] = s.frame.EngineOutput(Layout::eTransferSrcOptimal);
                      s.Add([&s](PassBuilder& b) { b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage); });
                    },
                    {"#0 barrier out Undefined > ColorAttachmentOptimal", "#0 begin pass 0 out:clear", "#0 end pass 0",
                     "submit graphics #0", "#1 barrier out ColorAttachmentOptimal > TransferSrcOptimal",
                     "submit graphics #1 fence"}},
        // Released by the graphics queue, acquired by the transfer queue, which takes the fence.
        ExecuteCase{
            "OutputHandedToTheTransferQueue",
            [](Scene& s) {
              // The final layout belongs to another queue family, so the transition is recorded
              // twice: as a release on the graphics queue, which signals semaphore 1, and as an
              // acquire on the transfer queue, which waits on it and takes the fence.
              s.images["out"] = s.frame.EngineOutput(Layout::eTransferSrcOptimal, test::kTransferFamily);
              s.Add([&s](PassBuilder& b) { b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage); });
            },
            {"#0 barrier out Undefined > ColorAttachmentOptimal", "#0 begin pass 0 out:clear", "#0 end pass 0",
             "submit graphics #0", "#1 barrier out ColorAttachmentOptimal > TransferSrcOptimal family 0 > 2",
             "submit graphics #1 signals 1", "#2 barrier out ColorAttachmentOptimal > TransferSrcOptimal family 0 > 2",
             "submit transfer #2 waits 1 fence"}},
        // The culled pass gets no command buffer, its image is never made, nothing of it is recorded.
        ExecuteCase{"CulledPassIsNotRecorded",
                    [](Scene& s) {
                      s.images["out"] = s.frame.EngineOutput();
                      // No pass reads "unused" and it is not an output, so this pass is culled:
                      // "create unused" never appears and the surviving pass takes buffer #0.
                      s.Add([&s](PassBuilder& b) { s.Create(b, "unused"); });
                      s.Add([&s](PassBuilder& b) { b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage); });
                    },
                    {"#0 barrier out Undefined > ColorAttachmentOptimal", "#0 begin pass 1 out:clear", "#0 end pass 1",
                     "submit graphics #0", "#1 barrier out ColorAttachmentOptimal > PresentSrcKHR",
                     "submit graphics #1 fence"}},
        // An output no pass drew into is still cleared and leaves the frame in its final layout.
        ExecuteCase{"UndrawnOutputIsCleared",
                    [](Scene& s) {
                      s.images["out"] = s.frame.EngineOutput();
                      // No pass writes "other"; the final buffer moves it out of Undefined, clears
                      // it, then sends it to PresentSrcKHR together with "out".
                      s.images["other"] = s.frame.EngineOutput();
                      s.Add([&s](PassBuilder& b) { b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage); });
                    },
                    {"#0 barrier out Undefined > ColorAttachmentOptimal", "#0 begin pass 0 out:clear", "#0 end pass 0",
                     "submit graphics #0", "#1 barrier other Undefined > ColorAttachmentOptimal", "#1 clear other",
                     "#1 barrier out ColorAttachmentOptimal > PresentSrcKHR",
                     "#1 barrier other ColorAttachmentOptimal > PresentSrcKHR", "submit graphics #1 fence"}},
        // Read where it already is, then handed back in its starting layout once the reads are done.
        ExecuteCase{"ExternalInputIsReturned",
                    [](Scene& s) {
                      // The external image is read where it already is: no barrier for "in"
                      // precedes pass 0, and the final buffer records a ShaderReadOnlyOptimal to
                      // ShaderReadOnlyOptimal barrier to hand it back.
                      s.images["in"] =
                          s.frame.graph.RegisterExternalInput(s.frame.device.AddEngineImage(test::Image2D(8, 8)));
                      s.images["out"] = s.frame.EngineOutput();
                      s.Add([&s](PassBuilder& b) {
                        b.AddInput(s.images["in"], kFragmentStage, kReadLayout);
                        b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage);
                      });
                    },
                    {"#0 barrier out Undefined > ColorAttachmentOptimal", "#0 begin pass 0 out:clear", "#0 end pass 0",
                     "submit graphics #0", "#1 barrier in ShaderReadOnlyOptimal > ShaderReadOnlyOptimal",
                     "#1 barrier out ColorAttachmentOptimal > PresentSrcKHR", "submit graphics #1 fence"}},
        // The early transitions go out in a buffer of their own before the pass's.
        ExecuteCase{"EarlyTransitionsGoFirst",
                    [](Scene& s) {
                      s.images["out"] = s.frame.EngineOutput();
                      test::LambdaPass& producer = s.Add([&s](PassBuilder& b) { s.Create(b, "a"); });
                      // Moves the producer's barriers into a buffer of their own, #0, submitted
                      // before the pass's buffer #1, which shifts every later buffer number up by
                      // one.
                      s.frame.graph.RequestEarlyTransitions(producer);
                      s.Add([&s](PassBuilder& b) {
                        b.AddInput(s.images["a"], kFragmentStage, kReadLayout);
                        b.AddOutput(s.images["out"], vk::ClearValue{}, kColourStage);
                      });
                    },
                    {"create a", "#0 barrier a Undefined > ColorAttachmentOptimal", "submit graphics #0",
                     "#1 begin pass 0 a:clear", "#1 end pass 0", "submit graphics #1",
                     "#2 barrier a ColorAttachmentOptimal > ShaderReadOnlyOptimal",
                     "#2 barrier out Undefined > ColorAttachmentOptimal", "#2 begin pass 1 out:clear", "#2 end pass 1",
                     "submit graphics #2", "#3 barrier out ColorAttachmentOptimal > PresentSrcKHR",
                     "submit graphics #3 fence"}}),
    [](const ::testing::TestParamInfo<ExecuteCase>& info) { return std::string(info.param.name); });

// The recorded barriers are the planned ones, masks and all: here a colour write read by a fragment shader.
TEST(FrameGraphExecuteBarrierTest, RecordsThePlannedStagesAndAccesses) {
  Scene scene;
  scene.images["out"] = scene.frame.EngineOutput();
  scene.Add([&](PassBuilder& b) { scene.Create(b, "a"); });
  scene.Add([&](PassBuilder& b) {
    b.AddInput(scene.images["a"], kFragmentStage, kReadLayout);
    b.AddOutput(scene.images["out"], vk::ClearValue{}, kColourStage);
  });
  ASSERT_TRUE(scene.frame.graph.Compile());
  ASSERT_TRUE(scene.frame.graph.Execute());
  // Every barrier the device recorded, across all command buffers, in recording order.
  std::vector<ImageBarrier> recorded;
  for (const test::RecordingDevice::Step& step : scene.frame.device.Steps())
    if (step.kind == test::RecordingDevice::Step::Barrier) recorded.push_back(step.barrier);
  std::vector<ImageBarrier> planned;
  // Planned order is each kept pass's barriers in pass order, then the final barriers; equality
  // means the executor neither adds, drops nor reorders any.
  for (const PassPlan& step : scene.frame.graph.Plan().passes)
    planned.insert(planned.end(), step.barriers.begin(), step.barriers.end());
  const FinalPlan& final = scene.frame.graph.Plan().final;
  planned.insert(planned.end(), final.barriers.begin(), final.barriers.end());
  EXPECT_EQ(recorded, planned);

  // Four barriers: "a" into colour for pass 0, "a" into read and "out" into colour for pass 1,
  // then "out" to present in the final work, so the read is at index 1 and the present at index 3.
  ASSERT_EQ(recorded.size(), 4u);
  const ImageBarrier& read = recorded[1];
  EXPECT_EQ(read.image, scene.images["a"]);
  EXPECT_EQ(read.srcStage, kColourStage);
  EXPECT_EQ(read.srcAccess, vk::AccessFlags(Access::eColorAttachmentWrite));
  EXPECT_EQ(read.dstStage, kFragmentStage);
  EXPECT_EQ(read.dstAccess, vk::AccessFlags(Access::eShaderRead));
  const ImageBarrier& present = recorded[3];
  EXPECT_EQ(present.srcStage, kColourStage);
  EXPECT_EQ(present.srcAccess, vk::AccessFlags(Access::eColorAttachmentWrite));
  // The present transition has no later stage or access in this frame to wait for, so its
  // destination is top of pipe with an empty access mask.
  EXPECT_EQ(present.dstStage, vk::PipelineStageFlags(Stage::eTopOfPipe));
  EXPECT_EQ(present.dstAccess, vk::AccessFlags());
}

TEST(FrameGraphExecuteSemaphoreTest, PassSemaphoresGoWithThePassSubmission) {
  Scene scene;
  // Semaphores known to the device; the handles are resolved back to device objects for the
  // comparison below.
  const SemaphoreHandle wait = scene.frame.device.AddSemaphore();
  const SemaphoreHandle signal = scene.frame.device.AddSemaphore();
  scene.images["out"] = scene.frame.EngineOutput();
  scene.Add([&](PassBuilder& b) {
    b.AddWaitSemaphore(wait);
    b.AddSignalSemaphore(signal);
    b.AddOutput(scene.images["out"], vk::ClearValue{}, kColourStage);
  });
  ASSERT_TRUE(scene.frame.graph.Compile());
  ASSERT_TRUE(scene.frame.graph.Execute());
  std::vector<test::RecordingDevice::Step> submits;
  for (const test::RecordingDevice::Step& step : scene.frame.device.Steps())
    if (step.kind == test::RecordingDevice::Step::Submit) submits.push_back(step);
  // One submission for the pass and one for the final work.
  ASSERT_EQ(submits.size(), 2u);
  // The pass's own wait and signal go on its submission, with the wait stage taken from the plan,
  // not on the final one.
  EXPECT_EQ(submits[0].waits, std::vector<VulkanSemaphore*>{scene.frame.device.SemaphoreOf(wait)});
  EXPECT_EQ(submits[0].waitStage, scene.frame.graph.Plan().passes[0].waitStage);
  EXPECT_EQ(submits[0].signals, std::vector<VulkanSemaphore*>{scene.frame.device.SemaphoreOf(signal)});
  // The fence stays with the final submission only.
  EXPECT_FALSE(submits[0].fence);
  EXPECT_TRUE(submits[1].waits.empty());
  EXPECT_TRUE(submits[1].fence);
}

// A pass's frame-end semaphores go with the frame's last graphics submission, after every reader's, and
// only a pass that reached the queue hears they did; a frame given back signals each of them once.
TEST(FrameGraphExecuteSemaphoreTest, FrameEndSignalsGoOutOnceWithTheLastGraphicsWork) {
  struct Case {
    const char* name;
    // Index, counted from 0, of the submission the device makes fail; a failed submission does not
    // appear among the recorded steps.
    int failSubmission;    // -1: the frame succeeds
    bool transferOutput;   // the output goes to the transfer queue, so the final work is two submissions
    int writerAfterFrame;  // AfterFrameSubmit calls the writer gets, give-back included
    size_t signalledWith;  // the recorded submission, from 0, that carries the frame-end signal; SIZE_MAX none
  };
  const Case cases[] = {
      {"Succeeds", -1, false, 1, 2},
      {"ReaderFails", 1, false, 1, 1},         // given back: the final work of the give-back signals it
      {"WriterFails", 0, false, 0, SIZE_MAX},  // never submitted: never signalled, never committed
      {"TransferSideFails", 3, true, 1, 2},    // the graphics half signalled it; the give-back must not again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scene scene;
    const SemaphoreHandle frameEnd = scene.frame.device.AddSemaphore();
    // The writer's side output names this image, so the writer is kept only because the reader
    // below reads it.
    scene.images["shared"] =
        scene.frame.graph.RegisterExternalInput(scene.frame.device.AddEngineImage(test::Image2D(64, 32)));
    scene.images["out"] = c.transferOutput
                              ? scene.frame.EngineOutput(Layout::eTransferSrcOptimal, test::kTransferFamily)
                              : scene.frame.EngineOutput();
    test::LambdaPass& writer = scene.Add([&](PassBuilder& b) {
      b.AddSideOutput(scene.images["shared"]);
      b.AddFrameEndSignal(frameEnd);
    });
    test::LambdaPass& reader = scene.Add([&](PassBuilder& b) {
      b.AddInput(scene.images["shared"], kFragmentStage, kReadLayout);
      b.AddOutput(scene.images["out"], vk::ClearValue{}, kColourStage);
    });
    ASSERT_TRUE(scene.frame.graph.Compile());
    // Set after Compile so only Execute's submissions count toward the failing index.
    scene.frame.device.failSubmission = c.failSubmission;
    const bool executed = scene.frame.graph.Execute();
    EXPECT_EQ(executed, c.failSubmission < 0);
    if (!executed) {
      // A failed Execute leaves the frame to be given back, which must succeed for the signal
      // counts below to be complete.
      ASSERT_TRUE(scene.frame.graph.GiveBack());
    }
    // Indices of recorded submissions that signal the frame-end semaphore; more than one entry
    // would mean it was signalled twice.
    std::vector<size_t> carriers;
    size_t submission = 0;
    for (const test::RecordingDevice::Step& step : scene.frame.device.Steps()) {
      if (step.kind != test::RecordingDevice::Step::Submit) continue;
      for (VulkanSemaphore* signal : step.signals)
        if (signal == scene.frame.device.SemaphoreOf(frameEnd)) carriers.push_back(submission);
      ++submission;
    }
    EXPECT_EQ(carriers, c.signalledWith == SIZE_MAX ? std::vector<size_t>{} : std::vector<size_t>{c.signalledWith});
    EXPECT_EQ(writer.frameSubmitted, c.writerAfterFrame);
    // A failure at 0 stops before the reader is submitted, and a failure at 1 is the reader's own
    // submission, so in both the reader never reaches the queue.
    EXPECT_EQ(reader.frameSubmitted, c.failSubmission == 1 || c.failSubmission == 0 ? 0 : 1);
    scene.frame.graph.Reset();
  }
}

// A frame that fails half-way hands its outputs back: cleared from whatever the submitted work left,
// inputs returned from the layout they really reached, the fence sent with that.
TEST(FrameGraphExecuteFailureTest, FailedFrameGivesItsImagesBack) {
  struct Case {
    const char* name;
    std::function<void(test::RecordingDevice&)> breakDevice;
    const char* error;  // null: no line of the graph's own
    std::vector<std::string> beforeGiveBack;
  };
  // Image creation fails before anything is recorded, so the expected trace is empty and no pass
  // is submitted.
  const Case cases[] = {
      {"ImageCreationFails",
       [](test::RecordingDevice& device) { device.failImageCreation = true; },
       "FrameGraph failed ensuring output image status. Failed creating new image.",
       {}},
      {"SecondPassSubmissionFails",
       [](test::RecordingDevice& device) { device.failSubmission = 1; },
       nullptr,
       {"create a", "#0 barrier a Undefined > ColorAttachmentOptimal", "#0 begin pass 0 a:clear", "#0 end pass 0",
        "submit graphics #0", "#1 barrier a ColorAttachmentOptimal > ShaderReadOnlyOptimal",
        "#1 barrier out Undefined > ColorAttachmentOptimal", "#1 begin pass 1 out:clear", "#1 end pass 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Scene scene;
    scene.images["in"] =
        scene.frame.graph.RegisterExternalInput(scene.frame.device.AddEngineImage(test::Image2D(8, 8)));
    scene.images["out"] = scene.frame.EngineOutput();
    scene.Add([&](PassBuilder& b) { scene.Create(b, "a"); });
    scene.Add([&](PassBuilder& b) {
      b.AddInput(scene.images["a"], kFragmentStage, kReadLayout);
      b.AddInput(scene.images["in"], kFragmentStage, kReadLayout);
      b.AddOutput(scene.images["out"], vk::ClearValue{}, kColourStage);
    });
    ASSERT_TRUE(scene.frame.graph.Compile());
    // Broken only after Compile so the failure happens inside Execute.
    c.breakDevice(scene.frame.device);
    EXPECT_FALSE(scene.frame.graph.Execute());
    if (c.error != nullptr) {
      EXPECT_TRUE(log.Contains(LogError, c.error));
    }
    EXPECT_EQ(scene.Trace(), c.beforeGiveBack);
    // The fenced final submission never went out, so the frame cannot report finished.
    EXPECT_FALSE(scene.frame.graph.PollFinished());
    // Only a pass whose commands reached the queue may count on what it signals being signalled.
    EXPECT_EQ(scene.frame.passes[0]->submitted, c.beforeGiveBack.empty() ? 0 : 1);
    // The second pass is never submitted: either nothing ran, or its own submission is the one
    // that fails.
    EXPECT_EQ(scene.frame.passes[1]->submitted, 0);

    // Takes away everything recorded so far, so the trace below holds only the give-back's work.
    scene.frame.device.TakeSteps();
    ASSERT_TRUE(scene.frame.graph.GiveBack());
    const std::vector<std::string> giveBack = scene.Trace();
    EXPECT_EQ(test::CheckCommandBufferUse(scene.frame.device.Steps()), "");
    ASSERT_EQ(giveBack.size(), 5u) << ::testing::PrintToString(giveBack);
    // The give-back records into the most recently allocated command buffer, numbered one less
    // than the count allocated.
    const std::string buffer = "#" + std::to_string(scene.frame.device.Allocated().size() - 1);
    // In both cases "out" never reached the queue drawn, so it starts from Undefined and is
    // cleared, "in" is handed back in its starting layout, then "out" goes to present and the
    // fence goes with that single submission.
    EXPECT_EQ(giveBack, (std::vector<std::string>{
                            buffer + " barrier out Undefined > ColorAttachmentOptimal",
                            buffer + " clear out",
                            buffer + " barrier in ShaderReadOnlyOptimal > ShaderReadOnlyOptimal",
                            buffer + " barrier out ColorAttachmentOptimal > PresentSrcKHR",
                            "submit graphics " + buffer + " fence",
                        }));
    EXPECT_TRUE(scene.frame.graph.PollFinished());
    scene.frame.graph.Reset();
    // The fence was submitted by the give-back, so Reset releases it with the flag set to true,
    // unlike the unsubmitted fence that is released with false.
    EXPECT_EQ(scene.frame.device.fenceReleases, std::vector<bool>{true});
  }
}

// The final graphics work ran (the input went back to its layout, the output was released to the transfer
// queue) and only the transfer side failed: the frame is given back from where that work left the images.
TEST(FrameGraphExecuteFailureTest, GivenBackAfterTheTransferSideFailedStartsFromWhatTheGraphicsSideLeft) {
  LogCapture log;
  Scene scene;
  scene.images["in"] = scene.frame.graph.RegisterExternalInput(scene.frame.device.AddEngineImage(test::Image2D(8, 8)));
  scene.images["out"] = scene.frame.EngineOutput(Layout::eTransferSrcOptimal, test::kTransferFamily);
  scene.Add([&](PassBuilder& b) {
    // Reading in TransferSrcOptimal moves the input away from the ShaderReadOnlyOptimal it is
    // registered in, so the final graphics work must move it back.
    b.AddInput(scene.images["in"], vk::PipelineStageFlagBits::eTransfer, Layout::eTransferSrcOptimal);
    b.AddOutput(scene.images["out"], vk::ClearValue{}, kColourStage);
  });
  ASSERT_TRUE(scene.frame.graph.Compile());
  scene.frame.device.failSubmission = 2;  // the pass, the final graphics work, then the transfer side
  EXPECT_FALSE(scene.frame.graph.Execute());
  // The pass itself reached the queue before the transfer side failed.
  EXPECT_EQ(scene.frame.passes[0]->submitted, 1);
  scene.frame.device.TakeSteps();
  ASSERT_TRUE(scene.frame.graph.GiveBack());
  std::vector<std::string> inputBarriers;
  for (const std::string& line : scene.Trace())
    if (line.find("barrier in ") != std::string::npos) inputBarriers.push_back(line.substr(line.find("barrier")));
  // One barrier, starting from ShaderReadOnlyOptimal: the final graphics work already returned the
  // input, so the give-back starts there, not from TransferSrcOptimal.
  EXPECT_EQ(inputBarriers, std::vector<std::string>{"barrier in ShaderReadOnlyOptimal > ShaderReadOnlyOptimal"});
  EXPECT_EQ(test::CheckCommandBufferUse(scene.frame.device.Steps()), "");
  EXPECT_TRUE(scene.frame.graph.PollFinished());
  scene.frame.graph.Reset();
}

TEST(FrameGraphExecuteFailureTest, OutputTheDeviceNoLongerKnowsFailsTheFrame) {
  LogCapture log;
  Scene scene;
  const ImageHandle engineImage = scene.frame.device.AddEngineImage(test::Image2D(64, 32));
  // Registered in the graphics family with PresentSrcKHR as its final layout and a scale of 1.0f.
  scene.images["out"] = scene.frame.graph.RegisterExternalOutput(engineImage, nullptr, Layout::ePresentSrcKHR,
                                                                 test::kGraphicsFamily, 1.0f);
  scene.Add([&](PassBuilder& b) { b.AddOutput(scene.images["out"], vk::ClearValue{}, kColourStage); });
  ASSERT_TRUE(scene.frame.graph.Compile());
  // The device forgets the image after a successful Compile, so only Execute can notice it is
  // gone.
  scene.frame.device.ForgetEngineImage(engineImage);
  EXPECT_FALSE(scene.frame.graph.Execute());
  EXPECT_TRUE(log.Contains(LogError, "FrameGraph failed ensuring output image status, image is unknown."));
  // The frame fails before any pass begins or any submission is made.
  for (const test::RecordingDevice::Step& step : scene.frame.device.Steps()) {
    EXPECT_NE(step.kind, test::RecordingDevice::Step::BeginPass);
    EXPECT_NE(step.kind, test::RecordingDevice::Step::Submit);
  }
}

}  // namespace
}  // namespace vorn
