// An image with its memory and its one view: allocator-backed, backed by memory of its own, or wrapped.
#pragma once

#include <memory>
#include <optional>

#include "vulkan/ImageDescription.h"
#include "vulkan/MemoryAllocation.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

// Memory the engine allocated itself for one image (exportable images).
struct OwnImageMemory {
  vk::DeviceMemory memory;
  vk::DeviceSize size = 0;
  bool dedicated = false;
  bool hostCoherent = false;
};

class VulkanImage {
 public:
  // The creation parameters for the description, after its size and format limits are checked.
  // Nullopt after one error line.
  // Depth formats are depth-stencil attachments only; compressed ones are uploaded and sampled;
  // everything else may also be copied from and rendered to.
  static vk::ImageUsageFlags UsageFor(uint32_t format);
  static std::optional<vk::ImageCreateInfo> BuildParameters(const VulkanDevice& device,
                                                            const ImageDescription& description);
  // An image with memory from the device's allocator. Null after one error line.
  static std::unique_ptr<VulkanImage> Create(const VulkanDevice& device, const ImageDescription& description);
  // Allocates memory of the image's own (device-local, dedicated when the driver asks for it) and
  // binds it. `chain` is the allocation's extension chain. Nullopt after one error line.
  static std::optional<OwnImageMemory> AllocateOwnMemory(const VulkanDevice& device, vk::Image image,
                                                         const ImageDescription& description, const void* chain);
  // Takes ownership of an image and its own memory and makes the view; on failure frees both.
  static std::unique_ptr<VulkanImage> FromOwnMemory(const VulkanDevice& device, const ImageDescription& description,
                                                    vk::Image image, const OwnImageMemory& memory);
  // Gives an image made elsewhere (a swapchain image) a view; neither image nor memory is freed.
  static std::unique_ptr<VulkanImage> Wrap(const VulkanDevice& device, const ImageDescription& description,
                                           vk::Image image);
  ~VulkanImage();
  VulkanImage(const VulkanImage&) = delete;
  VulkanImage& operator=(const VulkanImage&) = delete;

  const VulkanDevice& Device() const { return device_; }
  const ImageDescription& Description() const { return description_; }
  vk::Image Handle() const { return image_; }
  vk::ImageView View() const { return view_; }
  vk::DeviceMemory Memory() const { return memory_; }
  // Offset in the memory (allocator images) or the allocation's size (own memory).
  vk::DeviceSize MemoryOffsetOrSize() const { return memoryOffsetOrSize_; }
  bool DedicatedMemory() const { return dedicated_; }
  bool HostCoherentMemory() const { return hostCoherent_; }
  bool OwnsMemory() const { return ownsMemory_; }
  bool HasOwnMemory() const { return ownMemory_; }

 private:
  VulkanImage(const VulkanDevice& device, const ImageDescription& description)
      : device_(device), description_(description) {}
  bool CreateView();

  const VulkanDevice& device_;
  ImageDescription description_;
  vk::Image image_;
  bool ownsImage_ = false;
  vk::DeviceMemory memory_;
  vk::DeviceSize memoryOffsetOrSize_ = 0;
  bool dedicated_ = false;
  bool hostCoherent_ = false;
  bool ownsMemory_ = false;
  bool ownMemory_ = false;
  MemoryAllocation allocation_;
  vk::ImageView view_;
  bool viewCreated_ = false;
};

}  // namespace vorn
