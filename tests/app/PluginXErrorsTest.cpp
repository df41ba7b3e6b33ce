// Xlib's errors through Kavrin's handler on a real connection to the tests' X server: inside a plugin call
// recorded with the call for the state check, outside one logged once, and never the end of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/CurrentPluginCall.h"
#include "app/PluginXErrors.h"
#include "tests/support/LogCapture.h"
// Last: Xlib's macros (None, Bool, Success) would replace names in the headers above.
#include <X11/Xlib.h>

namespace kavrin {
namespace {

class PluginXErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (DISPLAY)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    EnsureXErrorHandler();
    TakePluginXErrors();
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // BadWindow from request 3 (GetWindowAttributes); a round trip, so the handler has run on return.
  void RaiseBadWindow() {
    XWindowAttributes attributes;
    EXPECT_EQ(XGetWindowAttributes(display_, 0x1, &attributes), 0);
  }

  Display* display_ = nullptr;
};

TEST_F(PluginXErrorsTest, InsideAPluginCallTheErrorIsRecordedWithTheCall) {
  {
    PluginCallMarker call("/plugins/libX.so", 17, 42);
    RaiseBadWindow();
    RaiseBadWindow();
  }
  const std::vector<PluginXError> errors = TakePluginXErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].errorCode, 3u);
  EXPECT_EQ(errors[0].requestCode, 3u);
  EXPECT_EQ(errors[0].minorCode, 0u);
  EXPECT_EQ(errors[0].call, 17u);
  EXPECT_EQ(errors[0].instance, 42u);
  EXPECT_EQ(PluginXErrorMessage(errors[0]),
            "FFGL API violation: Plugin raised the X error BadWindow (request code 3, minor code 0) in FFGL call code "
            "17 (ProcessOpenGL).");
  // Taken once.
  EXPECT_TRUE(TakePluginXErrors().empty());

  // More than are kept between two takes: the rest are dropped.
  {
    PluginCallMarker call("/plugins/libX.so", 8, 42);
    for (size_t i = 0; i < kMaxPendingXErrors + 5; ++i) RaiseBadWindow();
  }
  EXPECT_EQ(TakePluginXErrors().size(), kMaxPendingXErrors);
}

TEST_F(PluginXErrorsTest, OutsideAPluginCallTheErrorIsLoggedOnceAndNothingIsRecorded) {
  vorn::LogCapture log;
  RaiseBadWindow();
  RaiseBadWindow();
  EXPECT_TRUE(TakePluginXErrors().empty());
  const std::string line = "X error BadWindow (code 3, request code 3, minor code 0) outside a plugin call; ignored.";
  EXPECT_TRUE(log.Contains(vorn::LogWarning, line));
  EXPECT_EQ(log.Count(vorn::LogWarning), 1u);
}

// A window library puts Xlib's fatal default back after its own requests; the next call's installation
// replaces it again (this process would have exited otherwise).
TEST_F(PluginXErrorsTest, TheHandlerComesBackAfterAnotherLibraryResetIt) {
  XSetErrorHandler(nullptr);
  EnsureXErrorHandler();
  {
    PluginCallMarker call("/plugins/libX.so", 23, 7);
    RaiseBadWindow();
  }
  ASSERT_EQ(TakePluginXErrors().size(), 1u);
}

TEST(PluginXErrorMessage, NamesUnknownErrorsByCode) {
  const PluginXError error{200, 150, 4, 8, 1};
  EXPECT_EQ(PluginXErrorMessage(error),
            "FFGL API violation: Plugin raised the X error code 200 (request code 150, minor code 4) in FFGL call code "
            "8 (SetParameter).");
}

}  // namespace
}  // namespace kavrin
