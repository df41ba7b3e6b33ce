// Creating exportable images and semaphores, with the platform's opaque handle type.
#include "vulkan/VulkanExportable.h"

#include "platform/Log.h"
#include "vulkan/ExternalHandles.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanSemaphore.h"

namespace vorn::VulkanExportable {

std::unique_ptr<VulkanImage> CreateImage(const VulkanDevice& device, const ImageDescription& description) {
  using U = vk::ImageUsageFlagBits;
  // Without the device's enabled external-memory extension nothing is queried or created.
  if (!device.SupportsExternalMemory()) {
    VORN_ERROR("Cannot create export image, driver does not support the appropiate extension.");
    return nullptr;
  }
  const vk::ExternalMemoryHandleTypeFlagBits handleType = ExternalHandles::MemoryHandleType();
  // Only 1D is told apart; 2D and 2D array images are both queried as 2D.
  const vk::ImageType type = description.kind == ImageDescription::Image1D ? vk::ImageType::e1D : vk::ImageType::e2D;
  vk::PhysicalDeviceExternalImageFormatInfo externalInfo(handleType);
  vk::PhysicalDeviceImageFormatInfo2 formatInfo(static_cast<vk::Format>(description.format), type,
                                                vk::ImageTiling::eOptimal,
                                                U::eTransferSrc | U::eTransferDst | U::eSampled | U::eColorAttachment);
  // Chaining the external info asks whether this format, tiling and usage can be backed by memory
  // of the platform handle type; the answer arrives in externalProperties through the chain set on
  // the output structure.
  formatInfo.pNext = &externalInfo;
  vk::ExternalImageFormatProperties externalProperties;
  vk::ImageFormatProperties2 properties;
  properties.pNext = &externalProperties;
  const vk::Result queried = device.Physical().handle.getImageFormatProperties2(&formatInfo, &properties);
  if (queried != vk::Result::eSuccess) {
    VORN_ERROR("Failed querying external image format properties: " << vk::to_string(queried));
    return nullptr;
  }
  const vk::ExternalMemoryProperties& memoryProperties = externalProperties.externalMemoryProperties;
  // Both the exportable feature and the handle type must be reported; if either is absent the
  // image's memory could not be handed out.
  if (!(memoryProperties.externalMemoryFeatures & vk::ExternalMemoryFeatureFlagBits::eExportable)) {
    VORN_ERROR("Cannot create export image, vulkan image is not exportable.");
    return nullptr;
  }
  if (!(memoryProperties.compatibleHandleTypes & handleType)) {
    VORN_ERROR("Cannot create export image, " << ExternalHandles::HandleWord() << " handles not supported.");
    return nullptr;
  }

  // The normal image checks still apply, and BuildParameters logs its own error, so none is added
  // here.
  std::optional<vk::ImageCreateInfo> info = VulkanImage::BuildParameters(device, description);
  if (!info) return nullptr;
  vk::ExternalMemoryImageCreateInfo externalImage(handleType);
  // externalImage must stay alive until createImage returns, since the create info only points at
  // it.
  info->pNext = &externalImage;
  const vk::Device handle = device.Handle();
  vk::Image image;
  const vk::Result created = handle.createImage(&*info, nullptr, &image);
  if (created != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating new image with format '" << description.Text()
                                                         << "', handle creation failed: " << vk::to_string(created));
    return nullptr;
  }
  const vk::ExportMemoryAllocateInfo exportInfo(handleType);
  // The export info goes into the allocation's chain (behind the dedicated info when the driver
  // wants one), marking the memory exportable with the same handle type.
  std::optional<OwnImageMemory> memory = VulkanImage::AllocateOwnMemory(device, image, description, &exportInfo);
  if (!memory) {
    // AllocateOwnMemory frees any memory it made on failure but never the image, so the image is
    // destroyed here.
    handle.destroyImage(image);
    VORN_ERROR("Cannot create export image, failed allocating opaque " << ExternalHandles::HandleWord() << " memory.");
    return nullptr;
  }
  // The returned object owns both the image handle and its memory and destroys them itself.
  return VulkanImage::FromOwnMemory(device, description, image, *memory);
}

std::unique_ptr<VulkanSemaphore> CreateSemaphore(const VulkanDevice& device) {
  if (!device.SupportsExternalSemaphores()) {
    VORN_ERROR("Cannot create export semaphore, driver does not support the appropiate extension.");
    return nullptr;
  }
  vk::ExportSemaphoreCreateInfo exportInfo(ExternalHandles::SemaphoreHandleType());
  vk::SemaphoreCreateInfo info;
  // The chained export info makes the semaphore's payload exportable with the platform's semaphore
  // handle type.
  info.pNext = &exportInfo;
  vk::Semaphore semaphore;
  const vk::Result result = device.Handle().createSemaphore(&info, nullptr, &semaphore);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating export semaphore, error: " << vk::to_string(result));
    return nullptr;
  }
  return VulkanSemaphore::Wrap(device, semaphore, true);
}

}  // namespace vorn::VulkanExportable
