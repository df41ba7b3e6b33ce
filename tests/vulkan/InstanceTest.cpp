// Instance creation: required and optional names, the application identity, the validation referee.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanInstance.h"

namespace vorn {
namespace {

// Turns off automatic device opening, so each test creates the instance with its own requirements.
class InstanceTest : public VulkanFixture {
 protected:
  InstanceTest() { openOnSetUp_ = false; }
};

bool HasName(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// RequireExtension moves a name out of the optional list, keeps one entry when the name is
// repeated, and appends new names in call order.
TEST(InstanceRequirementsTest, RequireExtensionMovesFromOptionalAndKeepsOneEntry) {
  InstanceRequirements requirements;
  requirements.optionalExtensions = {"VK_KHR_surface", "VK_EXT_other"};
  requirements.RequireExtension("VK_KHR_surface");
  requirements.RequireExtension("VK_KHR_surface");
  requirements.RequireExtension("VK_KHR_xcb_surface");
  EXPECT_EQ(requirements.requiredExtensions, (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xcb_surface"}));
  EXPECT_EQ(requirements.optionalExtensions, (std::vector<std::string>{"VK_EXT_other"}));
}

TEST_F(InstanceTest, UnknownRequiredExtensionFailsCreation) {
  InstanceRequirements requirements;
  requirements.requiredExtensions.push_back("VK_KAVRIN_no_such_extension");
  // A missing required extension makes creation return null.
  EXPECT_EQ(CreateInstance(requirements), nullptr);
  std::vector<LoggedLine> errors;
  for (const LoggedLine& line : log_.Entries())
    if (line.level == LogError) errors.push_back(line);
  ASSERT_EQ(errors.size(), 2u);
  // The driver result is printed by name, and depth 1 places the line one level under the creation
  // line.
  EXPECT_EQ(errors[0].message, "Failed fetching instance handle, error: ErrorExtensionNotPresent");
  EXPECT_EQ(errors[0].depth, 1u);
  EXPECT_TRUE(log_.Contains(LogError, "VulkanInstance creation failed, we need a valid instance handle."));
  // The loader reports the missing name through the messenger chained into creation: expected here.
  const std::vector<InstanceDebugMessage> messages = ValidationMessages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const InstanceDebugMessage& m) {
    return m.text.find("VK_KAVRIN_no_such_extension") != std::string::npos;
  }));
  ClearValidationMessages();
}

// Unknown optional names are removed from the copy the instance keeps, while a known optional
// extension stays.
TEST_F(InstanceTest, UnknownOptionalNamesAreDroppedSilently) {
  InstanceRequirements requirements;
  requirements.optionalExtensions = {"VK_KAVRIN_no_such_extension",
                                     VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME};
  requirements.optionalLayers = {"VK_LAYER_KAVRIN_missing"};
  ASSERT_NE(CreateInstance(requirements), nullptr);
  const InstanceRequirements& used = Instance().Requirements();
  EXPECT_FALSE(HasName(used.optionalExtensions, "VK_KAVRIN_no_such_extension"));
  EXPECT_TRUE(HasName(used.optionalExtensions, VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME));
  EXPECT_TRUE(used.optionalLayers.empty());
  // The debugging aids were required by the instance itself.
  EXPECT_TRUE(HasName(used.requiredExtensions, VK_EXT_DEBUG_UTILS_EXTENSION_NAME));
  EXPECT_TRUE(HasName(used.requiredLayers, "VK_LAYER_KHRONOS_validation"));
  // No logged line may mention the unknown names.
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("KAVRIN"), std::string::npos) << line;
}

// Checks the log's first and last lines and the indented layer listing. It also checks that the
// first physical device is the software driver, with its limits and back-pointer filled in.
TEST_F(InstanceTest, LogsIdentityLayersAndFindsTheSoftwareDevice) {
  ASSERT_NE(CreateInstance(), nullptr);
  const std::vector<std::string> levelled = log_.LevelledLines();
  ASSERT_FALSE(levelled.empty());
  EXPECT_EQ(levelled.front(), "INFO: Creating new VulkanInstance");
  EXPECT_TRUE(log_.Contains(LogInfo, "Successfully retreived instance handle for application 'vavaro_Kavrin'"));
  EXPECT_TRUE(log_.Contains(LogInfo, "Initializing extension pointers"));
  EXPECT_TRUE(log_.Contains(LogInfo, "Instance layer enumeration completed"));
  EXPECT_TRUE(log_.Contains(LogInfo, "Physical device enumeration completed"));
  // The two extra spaces after the level mark one level of nesting.
  EXPECT_EQ(levelled.back(), "INFO:   Successfully created VulkanInstance");
  // Layer entries sit one level under their header, and the instance's lines under the first one.
  const std::vector<std::string> lines = log_.Lines();
  auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("INFO:   Supported Layers (") != std::string::npos;
  });
  ASSERT_NE(header, lines.end());
  // The first layer entry follows its header directly, two spaces deeper.
  EXPECT_NE((header + 1)->find("INFO:     Layer 0: "), std::string::npos) << *(header + 1);

  ASSERT_FALSE(Instance().PhysicalDevices().empty());
  const VulkanPhysicalDevice& device = Instance().PhysicalDevices().front();
  // rfind from position 0 is a prefix test: the name must start with llvmpipe.
  EXPECT_EQ(device.Name().rfind("llvmpipe", 0), 0u) << device.Name();
  // Each physical device record points back at the instance that enumerated it.
  EXPECT_EQ(device.instance, &Instance());
  EXPECT_TRUE(device.graphicsFamily.has_value());
  // A nonzero value shows that the maintenance3 limits were read.
  EXPECT_GT(device.maintenance3.maxMemoryAllocationSize, 0u);
  // The stored id properties carry no chain pointer.
  EXPECT_EQ(device.idProperties.pNext, nullptr);
}

// The referee must see errors, or every other test would pass for nothing.
TEST_F(InstanceTest, ValidationRefereeRecordsErrors) {
  ASSERT_NE(CreateInstance(), nullptr);
  ASSERT_NE(OpenDevice(), nullptr);
  // A zero-size buffer breaks a valid-usage rule, so the validation layer must report it.
  vk::BufferCreateInfo invalid({}, 0, vk::BufferUsageFlagBits::eTransferSrc);  // size 0 is invalid usage
  vk::Buffer buffer;
  // If the driver creates the buffer anyway it is destroyed again, since only the validation
  // message matters.
  if (Device().Handle().createBuffer(&invalid, nullptr, &buffer) == vk::Result::eSuccess)
    Device().Handle().destroyBuffer(buffer);
  const std::vector<InstanceDebugMessage> messages = ValidationMessages();
  // A single message must carry both the error severity bit and the VUID for buffer size.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const InstanceDebugMessage& m) {
    return (m.severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) &&
           m.text.find("VUID-VkBufferCreateInfo-size") != std::string::npos;
  }));
  ClearValidationMessages();
}

}  // namespace
}  // namespace vorn
