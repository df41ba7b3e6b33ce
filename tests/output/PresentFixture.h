// A validated Vulkan device that can present to windows on the X server; skipped without DISPLAY.
#pragma once

#include <cstdlib>

#include "threading/MainThread.h"
#include "output/GfxOutputRequirements.h"
#include "output/native/linux/GlfwMessagePump.h"
#include "tests/support/VulkanFixture.h"

namespace vorn {

class PresentFixture : public VulkanFixture {
 protected:
  PresentFixture() { openOnSetUp_ = false; }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set";
    MainThread::Get();
    VulkanFixture::SetUp();
    InstanceRequirements instance;
    ASSERT_TRUE(GfxOutputRequirements::AddInstanceExtensions(instance));
    ASSERT_NE(CreateInstance(instance), nullptr);
    DeviceRequirements device = GraphicsRequirements();
    GfxOutputRequirements::AddDeviceExtensions(device);
    ASSERT_NE(OpenDevice(device), nullptr);
  }

  // Handles what the X server sent so far.
  void Pump() {
    Message message;
    while (pump_.PeekNext(message)) pump_.Dispatch(message);
  }

  GlfwMessagePump pump_;
};

}  // namespace vorn
