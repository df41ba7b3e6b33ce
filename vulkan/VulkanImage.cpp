// Image parameters and limits, allocator and own-memory creation paths, the view, destruction.
#include "vulkan/VulkanImage.h"

#include "platform/Log.h"
#include "vulkan/ImageFormat.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

// Depth formats get only depth-stencil attachment use; compressed formats get transfer destination
// and sampled, as they are uploaded and sampled but not rendered into; every other format gets all
// four colour uses.
vk::ImageUsageFlags VulkanImage::UsageFor(uint32_t format) {
  using U = vk::ImageUsageFlagBits;
  if (ImageFormat::IsDepth(format)) return U::eDepthStencilAttachment;
  if (ImageFormat::UsesTextureCompression(format)) return U::eTransferDst | U::eSampled;
  return U::eTransferSrc | U::eTransferDst | U::eSampled | U::eColorAttachment;
}

std::optional<vk::ImageCreateInfo> VulkanImage::BuildParameters(const VulkanDevice& device,
                                                                const ImageDescription& description) {
  const std::string text = description.Text();
  // A 1D or 2D image gets a plain view, which can only show one layer.
  if (description.kind != ImageDescription::Image2DArray && description.Layers() > 1) {
    VORN_ERROR("Cannot create image '" << text << "' with " << description.Layers()
                                       << " arrayLayers, only 2DArray images may have more than one layer.");
    return std::nullopt;
  }
  // The same usage is passed to the format query below, so the limits checked are those of the
  // image as it will be created.
  const vk::ImageUsageFlags usage = UsageFor(description.format);
  const vk::Format format = static_cast<vk::Format>(description.format);
  const vk::ImageType type = description.kind == ImageDescription::Image1D ? vk::ImageType::e1D : vk::ImageType::e2D;
  // One mip level, one sample, a depth of 1 and an undefined starting layout; only the width,
  // height and layer count come from the description.
  vk::ImageCreateInfo info({}, type, format, vk::Extent3D(description.width, description.Height(), 1), 1,
                           description.Layers(), vk::SampleCountFlagBits::e1, vk::ImageTiling::eOptimal, usage,
                           vk::SharingMode::eExclusive, {}, vk::ImageLayout::eUndefined);

  // The single-allocation limit is checked against the footprint computed from the description; on
  // the own-memory path the driver's actual requirement is checked again in AllocateOwnMemory.
  const uint64_t size = ImageFormat::MemorySize(description);
  const vk::DeviceSize maximum = device.MaxAllocationSize();
  if (size > maximum) {
    VORN_ERROR("Cannot create images at size " << size << ". Maximum supported size is " << maximum << ".");
    return std::nullopt;
  }
  vk::ImageFormatProperties properties;
  const vk::Result result =
      device.Physical().handle.getImageFormatProperties(format, type, info.tiling, usage, {}, &properties);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Cannot create image with format '" << text << "'. Error: " << vk::to_string(result));
    return std::nullopt;
  }
  const char* prefix = "Image with format '";
  // Only the first failing limit is logged: width 8192 against a maxExtent.width of 4096 logs the
  // width line and returns nullopt, even if the height is also too large.
  if (info.extent.width > properties.maxExtent.width) {
    VORN_ERROR(prefix << text
                      << "' is supported, but not at this width. Maximum width: " << properties.maxExtent.width);
  } else if (info.extent.height > properties.maxExtent.height) {
    VORN_ERROR(prefix << text
                      << "' is supported, but not at this height. Maximum height: " << properties.maxExtent.height);
  } else if (properties.maxExtent.depth < 1) {
    VORN_ERROR(prefix << text
                      << "' is supported, but not at this depth. Maximum depth: " << properties.maxExtent.depth);
  } else if (properties.maxMipLevels < 1) {
    VORN_ERROR(prefix << text << "' is supported, but not with this amount of mipLevels. Maximum mipLevels: "
                      << properties.maxMipLevels);
  } else if (info.arrayLayers > properties.maxArrayLayers) {
    VORN_ERROR(prefix << text << "' is supported, but not with this amount of arrayLayers. Maximum arrayLayers: "
                      << properties.maxArrayLayers);
  } else if (!(properties.sampleCounts & vk::SampleCountFlagBits::e1)) {
    VORN_ERROR(prefix << text << "' is supported, but not with this amount of samples. Supported sample counts: "
                      << vk::to_string(properties.sampleCounts));
  } else if (size > properties.maxResourceSize) {
    VORN_ERROR(prefix << text << "' is supported, but not at this memory footprint. Maximum supported size is "
                      << properties.maxResourceSize);
  } else {
    // Reached only when every limit has passed; each failing branch falls through to the nullopt
    // below.
    return info;
  }
  return std::nullopt;
}

std::unique_ptr<VulkanImage> VulkanImage::Create(const VulkanDevice& device, const ImageDescription& description) {
  std::optional<vk::ImageCreateInfo> info = BuildParameters(device, description);
  if (!info) return nullptr;
  std::unique_ptr<VulkanImage> image(new VulkanImage(device, description));
  // The allocator creates the image and its GPU-only memory in one call and fills image_ and
  // allocation_.
  const vk::Result result =
      device.Allocator().CreateImage(*info, VulkanMemoryAllocator::Usage::GpuOnly, image->image_, image->allocation_);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating new vulkan image, error: " << vk::to_string(result));
    return nullptr;
  }
  // memoryOffsetOrSize_ holds the offset within the allocator's memory here, but the allocation
  // size on the own-memory path.
  image->memory_ = image->allocation_.memory;
  image->memoryOffsetOrSize_ = image->allocation_.offset;
  image->ownsImage_ = true;
  // ownMemory_ stays false, so the destructor hands the image and allocation back to the allocator
  // instead of destroying them directly.
  image->ownsMemory_ = true;
  // If the view fails, the returned null destroys the image through the allocator in the
  // destructor.
  if (!image->CreateView()) return nullptr;
  return image;
}

std::optional<OwnImageMemory> VulkanImage::AllocateOwnMemory(const VulkanDevice& device, vk::Image image,
                                                             const ImageDescription& description, const void* chain) {
  const vk::Device handle = device.Handle();
  // The dedicated-requirements struct chained into the query reports whether the driver prefers or
  // requires a dedicated allocation for this image.
  vk::MemoryDedicatedRequirements dedicated;
  vk::MemoryRequirements2 requirements2;
  requirements2.pNext = &dedicated;
  const vk::ImageMemoryRequirementsInfo2 query(image);
  handle.getImageMemoryRequirements2(&query, &requirements2);
  const vk::MemoryRequirements& requirements = requirements2.memoryRequirements;
  const vk::DeviceSize maximum = device.MaxAllocationSize();
  if (requirements.size > maximum) {
    VORN_ERROR("Failed creating new image, image requires"
               << requirements.size << " byte allocation. Maximum supported size is " << maximum << ".");
    return std::nullopt;
  }
  const vk::PhysicalDeviceMemoryProperties& memoryProperties = device.Physical().memoryProperties;
  const vk::MemoryPropertyFlags wanted = vk::MemoryPropertyFlagBits::eDeviceLocal;
  std::optional<uint32_t> memoryType;
  // Picks the lowest type allowed by memoryTypeBits that has every wanted flag, stopping at the
  // first match: with memoryTypeBits 0b0110 and type 1 device-local, type 1 is chosen even if type
  // 2 also qualifies.
  for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && !memoryType; ++i)
    if ((requirements.memoryTypeBits & (1u << i)) && (memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted)
      memoryType = i;
  if (!memoryType) {
    const std::string flagsText = vk::to_string(vk::MemoryPropertyFlagBits::eDeviceLocal);
    VORN_WARN("Cannot find memory type for required types (" << requirements.memoryTypeBits << ") and properties '"
                                                             << flagsText << "'.");
    VORN_ERROR("Failed creating new image, " << flagsText << " memory type is not supported");
    return std::nullopt;
  }
  OwnImageMemory memory;
  memory.size = requirements.size;
  // A preferred dedicated allocation is treated the same as a required one.
  memory.dedicated = dedicated.prefersDedicatedAllocation || dedicated.requiresDedicatedAllocation;
  memory.hostCoherent =
      bool(memoryProperties.memoryTypes[*memoryType].propertyFlags & vk::MemoryPropertyFlagBits::eHostCoherent);
  vk::MemoryDedicatedAllocateInfo dedicatedInfo(image);
  dedicatedInfo.pNext = chain;
  vk::MemoryAllocateInfo allocateInfo(requirements.size, *memoryType);
  // When dedicated, the dedicated info heads the chain and carries the caller's chain; otherwise
  // the caller's chain hangs directly off the allocate info, so it is passed either way.
  allocateInfo.pNext = memory.dedicated ? static_cast<const void*>(&dedicatedInfo) : chain;
  vk::Result result = handle.allocateMemory(&allocateInfo, nullptr, &memory.memory);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating new image with format '" << description.Text()
                                                         << "', memory allocation failed: " << vk::to_string(result));
    return std::nullopt;
  }
  // Offset 0 because the allocation was made for this image alone.
  result = handle.bindImageMemory(image, memory.memory, 0);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating image with format '" << description.Text()
                                                     << "', memory binding failed: " << vk::to_string(result));
    // Only the memory is freed here; the image stays with the caller, which must destroy it.
    handle.freeMemory(memory.memory);
    return std::nullopt;
  }
  return memory;
}

std::unique_ptr<VulkanImage> VulkanImage::FromOwnMemory(const VulkanDevice& device, const ImageDescription& description,
                                                        vk::Image image, const OwnImageMemory& memory) {
  // Takes over the image and memory as returned by AllocateOwnMemory.
  std::unique_ptr<VulkanImage> result(new VulkanImage(device, description));
  result->image_ = image;
  result->ownsImage_ = true;
  result->memory_ = memory.memory;
  result->memoryOffsetOrSize_ = memory.size;
  result->dedicated_ = memory.dedicated;
  result->hostCoherent_ = memory.hostCoherent;
  result->ownsMemory_ = true;
  // ownMemory_ selects the destructor's direct-destroy path, and the two owns flags let it destroy
  // both the image and the memory.
  result->ownMemory_ = true;
  if (!result->CreateView()) return nullptr;
  return result;
}

std::unique_ptr<VulkanImage> VulkanImage::Wrap(const VulkanDevice& device, const ImageDescription& description,
                                               vk::Image image) {
  std::unique_ptr<VulkanImage> result(new VulkanImage(device, description));
  result->image_ = image;
  // ownMemory_ is set but ownsImage_ and ownsMemory_ stay false, so the destructor destroys only
  // the view and leaves the wrapped image and its memory alone.
  result->ownMemory_ = true;
  if (!result->CreateView()) return nullptr;
  return result;
}

bool VulkanImage::CreateView() {
  // 2D is the default; 1D and 2D array kinds override it, so any other kind gets a 2D view.
  vk::ImageViewType type = vk::ImageViewType::e2D;
  if (description_.kind == ImageDescription::Image1D) type = vk::ImageViewType::e1D;
  if (description_.kind == ImageDescription::Image2DArray) type = vk::ImageViewType::e2DArray;
  // The range covers every mip level and layer through the remaining-count constants, with the
  // aspect taken from the format so depth formats get a depth view.
  const vk::ImageViewCreateInfo info({}, image_, type, static_cast<vk::Format>(description_.format),
                                     vk::ComponentMapping(),
                                     vk::ImageSubresourceRange(ImageFormat::Aspect(description_.format), 0,
                                                               VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS));
  const vk::Result result = device_.Handle().createImageView(&info, nullptr, &view_);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed creating new image with format '" << description_.Text()
                                                         << "', view creation failed: " << vk::to_string(result));
    return false;
  }
  // The destructor destroys the view only when this is set, so a view that was never created is
  // never destroyed.
  viewCreated_ = true;
  return true;
}

VulkanImage::~VulkanImage() {
  const vk::Device handle = device_.Handle();
  // The view goes before the image it refers to.
  if (viewCreated_) handle.destroyImageView(view_);
  if (ownMemory_) {
    // Each handle is destroyed only if this object owns it and it is set, and the image goes
    // before the memory bound to it.
    if (ownsImage_ && image_) handle.destroyImage(image_);
    if (ownsMemory_ && memory_) handle.freeMemory(memory_);
  } else if (image_ || allocation_) {
    // Images created through the allocator go back to it, which releases the image and its
    // allocation together.
    device_.Allocator().DestroyImage(image_, allocation_);
  }
}

}  // namespace vorn
