// Registration, declaration and planning failures: logged ones return null or fail the frame,
// programming errors stop the program.
#include <gtest/gtest.h>

#include "GraphTestSupport.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

using Layout = vk::ImageLayout;
using test::kColourLayout;
using test::kColourStage;
using test::kFragmentStage;
using test::kReadLayout;

// One row of the output registration table: the image kind, final layout and queue family given to
// RegisterExternalOutput, whether the recording device refuses to make the semaphore, and the
// error line expected.
struct OutputCase {
  const char* name;
  ImageDescription::Kind kind;
  Layout finalLayout;
  uint32_t family;
  bool failSemaphore;
  const char* message;  // null: registration succeeds
};

class FrameGraphOutputRegistrationTest : public ::testing::TestWithParam<OutputCase> {};

// Several rows break more than one rule, so the single logged message shows which check runs
// first. ArrayImage has an array kind, the eGeneral layout and family 7, yet expects the 2D
// message. GeneralLayout fixes only the kind and gets the layout message. OtherFamily fixes the
// layout too and gets the family message. That gives the order kind, then layout, then family.
TEST_P(FrameGraphOutputRegistrationTest, ChecksDescriptionLayoutAndFamilyInOrder) {
  const OutputCase& c = GetParam();
  LogCapture log;
  test::Frame frame;
  // Only the NoSemaphore row sets this. It makes CreateReleaseAcquireSemaphore return null, and
  // that row asks for the transfer family.
  frame.device.failSemaphores = c.failSemaphore;
  ImageDescription description = test::Image2D(64, 32);
  description.kind = c.kind;
  // The nullptr fills the renderDone semaphore slot, as in Frame::Output. The trailing 1.0f is the
  // UI scale.
  const FrameGraphImage out = frame.graph.RegisterExternalOutput(description, nullptr, c.finalLayout, c.family, 1.0f);
  if (!c.message) {
    EXPECT_FALSE(out.IsNull());
    // On success the graph reports back exactly the description it was given.
    EXPECT_EQ(frame.graph.GetImageInfo(out), description);
    EXPECT_EQ(log.ContainsText(LogError, "registration failed"), false);
    return;
  }
  EXPECT_TRUE(out.IsNull());
  EXPECT_TRUE(log.Contains(LogError, c.message)) << c.message;
  // A failed registration leaves nothing to compile against.
  EXPECT_FALSE(frame.graph.Compile());
}

// The name lambda makes each row show up as its own named test, for example ArrayImage, so a
// failing row is reported by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameGraphOutputRegistrationTest,
    ::testing::Values(
        OutputCase{"Present", ImageDescription::Image2D, Layout::ePresentSrcKHR, test::kGraphicsFamily, false, nullptr},
        OutputCase{"TransferFamily", ImageDescription::Image2D, Layout::eTransferSrcOptimal, test::kTransferFamily,
                   false, nullptr},
        OutputCase{"ArrayImage", ImageDescription::Image2DArray, Layout::eGeneral, 7, false,
                   "FrameGraph external output registration failed, only 2D images are supported."},
        OutputCase{"GeneralLayout", ImageDescription::Image2D, Layout::eGeneral, 7, false,
                   "FrameGraph external output registration failed, only supporting present source and transfer "
                   "source layouts."},
        OutputCase{"OtherFamily", ImageDescription::Image2D, Layout::ePresentSrcKHR, 7, false,
                   "FrameGraph external output registration failed, outputting to a queue other than the graphics or "
                   "transfer queue is not supported."},
        OutputCase{"NoSemaphore", ImageDescription::Image2D, Layout::ePresentSrcKHR, test::kTransferFamily, true,
                   "FrameGraph external output registration failed, could not create releaseAcquire semaphore."}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// Each unknown-image case here logs an error and returns something empty instead of stopping the
// program. The cases are a default input handle, a graph slot never issued, an input whose engine
// image went away, and CreateOutput with an array image.
TEST(FrameGraphRegistrationTest, InputsAndImageInfoOfUnknownImages) {
  LogCapture log;
  test::Frame frame;
  // A default-constructed ImageHandle references no image the device holds, so registration
  // returns a null FrameGraphImage.
  EXPECT_TRUE(frame.graph.RegisterExternalInput(ImageHandle{}).IsNull());
  EXPECT_TRUE(log.Contains(LogError,
                           "FrameGraph external input registration failed, handle does not reference a known image."));

  // Nothing has been registered in this fresh graph, so slot 5 was never issued.
  EXPECT_FALSE(frame.graph.GetImageInfo(FrameGraphImage{5, 1}).has_value());
  EXPECT_TRUE(log.Contains(LogError, "Cannot get FrameGraph ImageFormat because the FrameGraphImage is unknown."));

  const ImageHandle picture = frame.device.AddEngineImage(test::Image2D(16, 16));
  const FrameGraphImage input = frame.graph.RegisterExternalInput(picture);
  ASSERT_FALSE(input.IsNull());
  // The graph handle stays valid after this, but the device no longer knows the engine image. The
  // lookup therefore fails with the external-input message rather than the unknown-FrameGraphImage
  // one.
  frame.device.ForgetEngineImage(picture);
  EXPECT_FALSE(frame.graph.GetImageInfo(input).has_value());
  EXPECT_TRUE(log.Contains(
      LogError, "Cannot get FrameGraph external input ImageFormat because the handle does not reference an image."));

  // The handle starts out non-null, so the IsNull check below proves that CreateOutput returned
  // null. It could not pass just because the setup lambda never ran.
  FrameGraphImage made{9, 9};
  frame.Add([&](PassBuilder& b) {
    ImageDescription array = test::Image2D(16, 16);
    array.kind = ImageDescription::Image2DArray;
    made = b.CreateOutput(array, {}, kColourStage, kColourLayout);
  });
  EXPECT_TRUE(made.IsNull());
  // The pass is still listed, but the refused image was not added to its outputs.
  EXPECT_TRUE(frame.graph.Passes()[0].outputs.empty());
  EXPECT_TRUE(log.Contains(LogError, "FrameGraph image creation failed, only 2D images are supported."));
}

// A failed registration hands the pass a null handle; the frame then fails instead of drawing.
TEST(FrameGraphRegistrationTest, NullInputFailsThePlan) {
  LogCapture log;
  test::Frame frame;
  const FrameGraphImage window = frame.Output();
  // This is null and logged. AddInput accepts it without stopping, so the failure shows up only
  // when the graph compiles.
  const FrameGraphImage failed = frame.graph.RegisterExternalInput(ImageHandle{});
  frame.Add([&](PassBuilder& b) {
    b.AddInput(failed, kFragmentStage, kReadLayout);
    b.AddOutput(window, std::nullopt, kColourStage);
  });
  EXPECT_FALSE(frame.graph.Compile());
  EXPECT_TRUE(log.Contains(LogError, "FrameGraph execution failed, an input image is missing."));
  // A failed compile leaves an empty plan, so nothing would be executed.
  EXPECT_TRUE(frame.graph.Plan().passes.empty());
}

// build fills in the frame before Compile runs. message is a regular expression, which is why the
// dots in the table are escaped.
struct DeathCase {
  const char* name;
  std::function<void(test::Frame&)> build;
  const char* message;
};

class FrameGraphProgrammingErrorTest : public ::testing::TestWithParam<DeathCase> {};

TEST_P(FrameGraphProgrammingErrorTest, StopsTheProgram) {
  // With the threadsafe style the death statement runs in a freshly started copy of the test
  // binary, not a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DeathCase& c = GetParam();
  // The frame is built inside the death statement, so only the child process constructs and breaks
  // it. Rows whose build calls Execute die there, before this Compile is reached.
  EXPECT_DEATH(
      {
        test::Frame frame;
        c.build(frame);
        frame.graph.Compile();
      },
      c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameGraphProgrammingErrorTest,
    ::testing::Values(
        // The window is read before any pass has drawn into it.
        DeathCase{"ReadsAnImageNobodyWrites",
                  [](test::Frame& f) {
                    // At the first pass nothing has written the window yet, so its layout is still
                    // Undefined when the read asks for ShaderReadOnlyOptimal. The second pass
                    // writes it only afterwards.
                    const FrameGraphImage window = f.Output();
                    // A second output gives the first pass a target of its own to write.
                    const FrameGraphImage other = f.Output();
                    f.Add([&](PassBuilder& b) {
                      b.AddInput(window, kFragmentStage, kReadLayout);
                      b.AddOutput(other, std::nullopt, kColourStage);
                    });
                    f.Add([&](PassBuilder& b) { b.AddOutput(window, std::nullopt, kColourStage); });
                  },
                  "FrameGraph failed ensuring input image status, unknown layout transition requested\\. From "
                  "Undefined to ShaderReadOnlyOptimal"},
        DeathCase{"DeclaresAnOutputTwice",
                  [](test::Frame& f) {
                    const FrameGraphImage window = f.Output();
                    f.Add([&](PassBuilder& b) {
                      b.AddOutput(window, std::nullopt, kColourStage);
                      // The same image is declared twice within one pass.
                      b.AddOutput(window, std::nullopt, kColourStage);
                    });
                  },
                  "FrameGraph output declaration failed, the pass already writes this image\\."},
        DeathCase{"AddsAnUnknownOutput",
                  [](test::Frame& f) {
                    f.Output();
                    // One real output exists, but slot 4 was never issued by this graph.
                    f.Add([&](PassBuilder& b) { b.AddOutput(FrameGraphImage{4, 1}, std::nullopt, kColourStage); });
                  },
                  "FrameGraph output declaration failed, the image is unknown\\."},
        DeathCase{"OutputsOfTwoSizes",
                  [](test::Frame& f) {
                    // The sizes in the message follow declaration order: the 64x32 window first,
                    // then the 32x32 created image.
                    const FrameGraphImage window = f.Output(64, 32);
                    f.Add([&](PassBuilder& b) {
                      b.AddOutput(window, std::nullopt, kColourStage);
                      b.CreateOutput(test::Image2D(32, 32), {}, kColourStage, kColourLayout);
                    });
                  },
                  "FrameGraph pass outputs must share one size: 64x32 and 32x32\\."},
        DeathCase{"WritesAnImageAfterReadingIt",
                  [](test::Frame& f) {
                    // Pass one creates the image and pass two reads it as ShaderReadOnlyOptimal.
                    // Pass three then writes it as a colour attachment again, a transition the
                    // graph refuses.
                    const FrameGraphImage window = f.Output();
                    FrameGraphImage image;
                    f.Add([&](PassBuilder& b) {
                      image = b.CreateOutput(test::Image2D(64, 32), {}, kColourStage, kColourLayout);
                    });
                    f.Add([&](PassBuilder& b) {
                      b.AddInput(image, kFragmentStage, kReadLayout);
                      b.AddOutput(window, std::nullopt, kColourStage);
                    });
                    f.Add([&](PassBuilder& b) {
                      b.AddOutput(image, std::nullopt, kColourStage);
                      // The window is 64x32 like the image, so this pass does not trip the
                      // one-size rule first.
                      b.AddOutput(window, std::nullopt, kColourStage);
                    });
                  },
                  "FrameGraph failed ensuring output image status, unknown layout transition requested\\. From "
                  "ShaderReadOnlyOptimal to ColorAttachmentOptimal"},
        DeathCase{"ExecutesWithoutCompiling",
                  [](test::Frame& f) {
                    // EngineOutput is used because the device can resolve it, so only the missing
                    // Compile can end the run.
                    const FrameGraphImage window = f.EngineOutput();
                    f.Add([&](PassBuilder& b) { b.AddOutput(window, std::nullopt, kColourStage); });
                    f.graph.Execute();
                  },
                  "FrameGraph::Execute called without a successful Compile since the last Execute or Reset\\."},
        DeathCase{"ExecutesTwice",
                  [](test::Frame& f) {
                    const FrameGraphImage window = f.EngineOutput();
                    f.Add([&](PassBuilder& b) { b.AddOutput(window, std::nullopt, kColourStage); });
                    // Execute is called a second time only if Compile and the first Execute both
                    // succeed, so the death must come from the repeated call.
                    if (f.graph.Compile() && f.graph.Execute()) f.graph.Execute();
                  },
                  "FrameGraph::Execute called without a successful Compile since the last Execute or Reset\\."},
        DeathCase{"WaitsOnASemaphoreTheDeviceDoesNotKnow",
                  [](test::Frame& f) {
                    const FrameGraphImage window = f.EngineOutput();
                    f.Add([&](PassBuilder& b) {
                      // A default SemaphoreHandle is unknown to the device. Compile still
                      // succeeds, and the program stops during Execute.
                      b.AddWaitSemaphore(SemaphoreHandle{});
                      b.AddOutput(window, std::nullopt, kColourStage);
                    });
                    if (f.graph.Compile()) f.graph.Execute();
                  },
                  "FrameGraph pass waits on a semaphore the SyncManager does not know\\."}),
    [](const ::testing::TestParamInfo<DeathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
