// Test fixture: a Vulkan instance under the Khronos validation layer (synchronisation checks on)
// and, unless a test asks otherwise, a device. Any validation error fails the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LogCapture.h"
#include "vulkan/InstanceRequirements.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanInstance.h"

namespace vorn {

class VulkanFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  // Destroys the device and instance first so their teardown is checked too.
  void TearDown() override;

  // The validation layer, the debug messenger and synchronisation validation added to `base`.
  InstanceRequirements ValidatedRequirements(InstanceRequirements base = {});
  // Replaces the fixture's instance (and drops its device); null when creation failed.
  VulkanInstance* CreateInstance(InstanceRequirements base = {});
  // Opens a graphics device on the current instance; null when none opened.
  VulkanDevice* OpenDevice(DeviceRequirements requirements = GraphicsRequirements(),
                           const DeviceMatch* match = nullptr);
  static DeviceRequirements GraphicsRequirements();
  static ApplicationIdentity TestIdentity();

  VulkanInstance& Instance() { return *instance_; }
  VulkanDevice& Device() { return *device_; }
  // Records commands into a one-time command buffer on the graphics queue and waits for them.
  bool RunCommands(const std::function<void(vk::CommandBuffer)>& record);
  std::vector<InstanceDebugMessage> ValidationMessages() const;
  // For the test that provokes an error on purpose to show the referee sees it.
  void ClearValidationMessages();

  // Derived fixtures clear it to create their own instance.
  bool openOnSetUp_ = true;
  LogCapture log_;
  std::unique_ptr<VulkanInstance> instance_;
  VulkanDevice* device_ = nullptr;

 private:
  mutable std::mutex messagesMutex_;
  std::vector<InstanceDebugMessage> messages_;
};

}  // namespace vorn
