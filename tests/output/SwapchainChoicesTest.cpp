// Format, present mode, extent and image count choices, with the warnings they log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/SwapchainChoices.h"
#include "tests/support/LogCapture.h"

namespace vorn {
namespace {

using F = vk::Format;
using C = vk::ColorSpaceKHR;
using M = vk::PresentModeKHR;

// Each case gives the surface's offered pairs, the pair expected back and the single log line
// expected; together they show that a match needs both format and colour space and that otherwise
// the first offered pair is taken with a warning.
TEST(SwapchainChoicesTest, SurfaceFormat) {
  struct Case {
    const char* what;
    std::vector<vk::SurfaceFormatKHR> offered;
    vk::SurfaceFormatKHR expected;
    const char* line;
  };
  const Case cases[] = {
      {"no preference", {{F::eUndefined, C::eSrgbNonlinear}}, {F::eB8G8R8A8Unorm, C::eSrgbNonlinear},
       "INFO: GPU has no preference, selecting preferred format."},
      {"preferred offered second",
       {{F::eB8G8R8A8Srgb, C::eSrgbNonlinear}, {F::eB8G8R8A8Unorm, C::eSrgbNonlinear}},
       {F::eB8G8R8A8Unorm, C::eSrgbNonlinear},
       "INFO: Preferred format is supported."},
      {"only sRGB", {{F::eB8G8R8A8Srgb, C::eSrgbNonlinear}}, {F::eB8G8R8A8Srgb, C::eSrgbNonlinear},
       "WARN: Preferred format not supported, using format B8G8R8A8Srgb and colorspace SrgbNonlinear."},
      {"preferred format in another colour space",
       {{F::eB8G8R8A8Unorm, C::eDisplayP3NonlinearEXT}, {F::eR8G8B8A8Unorm, C::eSrgbNonlinear}},
       {F::eB8G8R8A8Unorm, C::eDisplayP3NonlinearEXT},
       "WARN: Preferred format not supported, using format B8G8R8A8Unorm and colorspace DisplayP3NonlinearEXT."},
  };
  for (const Case& c : cases) {
    // A fresh capture per case, so the one-line check below sees only the lines this choice
    // logged.
    LogCapture capture;
    const vk::SurfaceFormatKHR chosen = SwapchainChoices::ChooseFormat(c.offered, &Logger::Get());
    EXPECT_EQ(chosen, c.expected) << c.what;
    ASSERT_EQ(capture.Lines().size(), 1u) << c.what;
    // Matching on the line's end ignores whatever the logger writes before the level.
    EXPECT_TRUE(capture.Lines()[0].ends_with(c.line)) << capture.Lines()[0];
  }
}

// vsync and noTearing select the mode: both set gives Fifo, vsync alone FifoRelaxed, noTearing
// alone Mailbox, neither Immediate; when that mode is not offered the choice falls back to Fifo
// with a warning naming the one wanted.
TEST(SwapchainChoicesTest, PresentMode) {
  const std::vector<M> all = {M::eImmediate, M::eMailbox, M::eFifo, M::eFifoRelaxed};
  struct Case {
    uint8_t vsync, noTearing;
    std::vector<M> offered;
    M expected;
    const char* line;
  };
  const Case cases[] = {
      {1, 1, all, M::eFifo, "INFO: Desired present mode is available, using Fifo"},
      {1, 0, all, M::eFifoRelaxed, "INFO: Desired present mode is available, using FifoRelaxed"},
      {0, 1, all, M::eMailbox, "INFO: Desired present mode is available, using Mailbox"},
      {0, 0, all, M::eImmediate, "INFO: Desired present mode is available, using Immediate"},
      {0, 1, {M::eFifo, M::eImmediate}, M::eFifo,
       "WARN: Preferred present mode (Mailbox) is not available, falling back to Fifo"},
      {1, 0, {M::eFifo}, M::eFifo, "WARN: Preferred present mode (FifoRelaxed) is not available, falling back to Fifo"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    // SwapchainSettings is initialised in the order vsync, then noTearing.
    const SwapchainSettings settings{c.vsync, c.noTearing};
    EXPECT_EQ(SwapchainChoices::ChoosePresentMode(c.offered, settings, &Logger::Get()), c.expected) << c.line;
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_TRUE(capture.Lines()[0].ends_with(c.line)) << capture.Lines()[0];
  }
}

// A null logger lets both choices run without writing any line.
TEST(SwapchainChoicesTest, NoLoggerStaysSilent) {
  LogCapture capture;
  SwapchainChoices::ChooseFormat({{F::eB8G8R8A8Srgb, C::eSrgbNonlinear}}, nullptr);
  SwapchainChoices::ChoosePresentMode({M::eFifo}, SwapchainSettings{0, 0}, nullptr);
  EXPECT_TRUE(capture.Lines().empty());
}

// The count is one more than the minimum, capped by a nonzero maximum, and a maximum of zero sets
// no cap: min 2, max 0 gives 3; min 3, max 3 gives 4 capped to 3; min 1, max 8 gives 2; min 4, max
// 0 gives 5.
TEST(SwapchainChoicesTest, ImageCount) {
  struct Case {
    uint32_t min, max, expected;
  };
  const Case cases[] = {{2, 0, 3}, {3, 3, 3}, {1, 8, 2}, {4, 0, 5}};
  for (const Case& c : cases) {
    vk::SurfaceCapabilitiesKHR capabilities;
    capabilities.minImageCount = c.min;
    capabilities.maxImageCount = c.max;
    EXPECT_EQ(SwapchainChoices::ChooseImageCount(capabilities), c.expected) << c.min << ".." << c.max;
  }
}

// A defined currentExtent is used as it is, a minimised window gets 0 x 0 whatever is reported,
// and with the Vulkan value 0xFFFFFFFF in both dimensions this call returns minImageExtent, 64 x
// 48.
TEST(SwapchainChoicesTest, Extent) {
  vk::SurfaceCapabilitiesKHR capabilities;
  capabilities.currentExtent = vk::Extent2D{1280, 720};
  capabilities.minImageExtent = vk::Extent2D{1, 1};
  EXPECT_EQ(SwapchainChoices::ChooseExtent(capabilities, false), (vk::Extent2D{1280, 720}));
  // A minimised window reports its old size on X; it still has nothing to show.
  EXPECT_EQ(SwapchainChoices::ChooseExtent(capabilities, true), (vk::Extent2D{0, 0}));
  capabilities.currentExtent = vk::Extent2D{0xFFFFFFFFu, 0xFFFFFFFFu};
  capabilities.minImageExtent = vk::Extent2D{64, 48};
  EXPECT_EQ(SwapchainChoices::ChooseExtent(capabilities, false), (vk::Extent2D{64, 48}));
}

}  // namespace
}  // namespace vorn
