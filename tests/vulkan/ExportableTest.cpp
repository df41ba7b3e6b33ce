// Exportable images and semaphores: what the software driver can and cannot share.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanExportable.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanSemaphore.h"
#include "vulkan/native/linux/ExportFd.h"

namespace vorn {
namespace {

// An RGBA8 description with depth and layers left at their defaults.
ImageDescription Rgba(uint32_t width, uint32_t height) {
  ImageDescription description;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  description.width = width;
  description.height = height;
  return description;
}

// Keeps the fixture's default set-up, which opens a device before each test.
class ExportableTest : public VulkanFixture {};

TEST_F(ExportableTest, ImageHasItsOwnExportableMemory) {
  ASSERT_TRUE(Device().SupportsExternalMemory());
  // Odd sizes check that the allocation rounds up rather than down: at least 333 × 257 × 4 =
  // 342,324 bytes.
  auto image = VulkanExportable::CreateImage(Device(), Rgba(333, 257));
  ASSERT_NE(image, nullptr);
  // Unlike plain images in ImageTest, an exportable image reports its own memory, which it also
  // owns.
  EXPECT_TRUE(image->HasOwnMemory());
  EXPECT_TRUE(image->OwnsMemory());
  EXPECT_GE(image->MemoryOffsetOrSize(), 333u * 257u * 4u);
  EXPECT_TRUE(image->View());
  // The exported descriptor belongs to the caller and is closed here.
  const int fd = ExportFd::Memory(Device(), image->Memory());
  ASSERT_GE(fd, 0);
  close(fd);
}

TEST_F(ExportableTest, SemaphoreNeedsTheSemaphoreExtension) {
  // Whether creation succeeds follows the device's external semaphore support; without it the
  // result is null and an error is logged.
  auto semaphore = VulkanExportable::CreateSemaphore(Device());
  if (Device().SupportsExternalSemaphores()) {
    EXPECT_NE(semaphore, nullptr);
  } else {
    EXPECT_EQ(semaphore, nullptr);
    EXPECT_TRUE(
        log_.Contains(LogError, "Cannot create export semaphore, driver does not support the appropiate extension."));
  }
}

TEST_F(ExportableTest, SizeLimitFailsBeforeAnyObjectExists) {
  // 100000 × 100000 × 4 = 40,000,000,000 bytes is over the allocation limit. Exactly one error
  // shows that nothing else failed after the size check.
  auto image = VulkanExportable::CreateImage(Device(), Rgba(100000, 100000));
  EXPECT_EQ(image, nullptr);
  EXPECT_TRUE(log_.Contains(LogError, "Cannot create images at size 40000000000. Maximum supported size is " +
                                          std::to_string(Device().MaxAllocationSize()) + "."));
  EXPECT_EQ(log_.Errors().size(), 1u);
}

class NoExternalMemoryTest : public VulkanFixture {
 protected:
  // Opening is deferred so the physical device record can be changed first.
  NoExternalMemoryTest() { openOnSetUp_ = false; }
};

TEST_F(NoExternalMemoryTest, DeviceWithoutTheExtensionRefusesExportableImages) {
  ASSERT_NE(CreateInstance(), nullptr);
  // Removing the fd extension from the recorded physical device makes the device open as if the
  // driver lacked it.
  std::erase_if(Instance().MutablePhysicalDevices().front().extensions, [](const vk::ExtensionProperties& e) {
    return std::string_view(e.extensionName.data()) == VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME;
  });
  ASSERT_NE(OpenDevice(), nullptr);  // the extension is optional
  EXPECT_FALSE(Device().SupportsExternalMemory());
  EXPECT_EQ(VulkanExportable::CreateImage(Device(), Rgba(16, 16)), nullptr);
  EXPECT_TRUE(log_.Contains(LogError, "Cannot create export image, driver does not support the appropiate extension."));
}

}  // namespace
}  // namespace vorn
