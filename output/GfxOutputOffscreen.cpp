// Offscreen ring of images, GPU-side "presentation" by a semaphore wait, and read-back through a
// staging buffer.
#include "output/GfxOutputOffscreen.h"

#include "output/GfxOutputCreateInfoOffscreen.h"
#include "output/GfxOutputTypeOffscreen.h"
#include "platform/File.h"
#include "platform/Log.h"
#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanFence.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanQueue.h"
#include "vulkan/VulkanSemaphore.h"
#include "vulkan/VulkanStagingBuffer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace vorn {

namespace {

// Both the UNORM and the sRGB variants pass, because the read-back copies bytes and only the
// channel order matters to it.
bool IsBgra(vk::Format format) { return format == vk::Format::eB8G8R8A8Unorm || format == vk::Format::eB8G8R8A8Srgb; }
bool IsRgba(vk::Format format) { return format == vk::Format::eR8G8B8A8Unorm || format == vk::Format::eR8G8B8A8Srgb; }

// The write callback for the PNG encoder, which may call it several times per image; each chunk is
// appended to the byte vector passed as the context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::unique_ptr<GfxOutputOffscreen> GfxOutputOffscreen::Create(VulkanDevice& device,
                                                               const GfxOutputCreateInfoOffscreen& info) {
  // Only 8-bit, 4-channel formats are accepted, since CopyToHost sizes the staging buffer at 4
  // bytes per pixel and swaps at most the red and blue bytes.
  if (!IsBgra(info.format) && !IsRgba(info.format)) {
    VORN_ERROR("Offscreen outputs take 8-bit RGBA or BGRA formats, not " << vk::to_string(info.format) << ".");
    return nullptr;
  }
  const std::optional<uint32_t> family = device.Physical().graphicsFamily;
  // Without a graphics family on the physical device, there is no queue to look up.
  VulkanQueue* queue = family ? device.Queue(*family) : nullptr;
  if (!queue) {
    VORN_ERROR("Offscreen output needs a graphics queue, the device has none.");
    return nullptr;
  }
  std::unique_ptr<GfxOutputOffscreen> output(
      new GfxOutputOffscreen(device, *queue, info.width, info.height, static_cast<uint32_t>(info.format)));
  output->pool_ = VulkanCommandPool::Create(device, *queue, false);
  if (!output->pool_) return nullptr;

  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = info.width;
  description.height = info.height;
  description.format = static_cast<uint32_t>(info.format);
  // An image count of 0 still gives a ring of one slot, so the modulo in AcquireTarget never
  // divides by zero.
  output->slots_.resize(info.imageCount == 0 ? 1 : info.imageCount);
  for (Slot& slot : output->slots_) {
    slot.image = VulkanImage::Create(device, description);
    slot.renderDone = VulkanSemaphore::Create(device);
    slot.presented = VulkanFence::Create(device);
    // On failure the partly built output is destroyed here; no slot is in flight yet, so its
    // destructor waits on nothing.
    if (!slot.image || !slot.renderDone || !slot.presented) {
      VORN_ERROR("Failed creating offscreen output images.");
      return nullptr;
    }
  }
  return output;
}

GfxOutputOffscreen::GfxOutputOffscreen(VulkanDevice& device, VulkanQueue& queue, uint32_t width, uint32_t height,
                                       uint32_t format)
    : device_(device), queue_(queue), width_(width), height_(height), format_(format) {}

GfxOutputOffscreen::~GfxOutputOffscreen() {
  ScopedLock lock(lock_);
  // The images and semaphores must outlive the queue work of each submitted frame, so the
  // destructor waits on those slots' fences before the members go.
  for (Slot& slot : slots_)
    if (slot.inFlight) slot.presented->Wait();
}

// The ring is used round-robin. With 3 slots and next_ at 2, slot 2 is handed out, acquired_
// becomes 2 and next_ wraps to 0.
GfxOutputTarget GfxOutputOffscreen::AcquireTarget() {
  ScopedLock lock(lock_);
  Slot& slot = slots_[next_];
  if (slot.inFlight) {
    // The image's previous frame must be done before this one draws into it.
    if (!slot.presented->Wait()) return GfxOutputTarget();
    slot.inFlight = false;
  }
  // The fence is unsignalled again so the submission in Present can signal it; a failed reset
  // gives an invalid target and leaves acquired_ unset.
  if (!slot.presented->Reset()) return GfxOutputTarget();
  acquired_ = next_;
  next_ = (next_ + 1) % static_cast<uint32_t>(slots_.size());
  GfxOutputTarget target;
  target.image = slot.image.get();
  target.semaphore = slot.renderDone.get();
  // The frame itself leaves the image in transfer-source layout, so CopyToHost needs no layout
  // change, only a memory barrier.
  target.finalLayout = vk::ImageLayout::eTransferSrcOptimal;
  target.presentFamily = queue_.FamilyIndex();
  target.uiScale = 1.0f;
  target.valid = true;
  return target;
}

// The submission carries no command buffer; it only waits on the render semaphore and then signals
// the slot's fence, so the fence means that the frame's rendering finished.
void GfxOutputOffscreen::Present() {
  ScopedLock lock(lock_);
  if (!acquired_) return;
  Slot& slot = slots_[*acquired_];
  SubmitDescription submit;
  submit.waitSemaphore = slot.renderDone.get();
  submit.waitStages = vk::PipelineStageFlagBits::eAllCommands;
  submit.fence = slot.presented.get();
  // Only a successful submission marks the slot in flight and makes it the last image; after a
  // failed one, last_ still names the previous frame.
  if (queue_.Submit(submit)) {
    slot.inFlight = true;
    last_ = acquired_;
    ++presentedCount_;
  }
  // Cleared whether or not the submission worked, so a second Present without a new acquisition
  // does nothing.
  acquired_.reset();
}

void GfxOutputOffscreen::Withdraw() {
  ScopedLock lock(lock_);
  if (!acquired_) return;
  // Work of the failed frame may still write the image, and the ring hands it out again without
  // waiting (its fence was never submitted).
  device_.WaitIdle();
  acquired_.reset();
}

uint64_t GfxOutputOffscreen::PresentedCount() const {
  ScopedLock lock(lock_);
  return presentedCount_;
}

bool GfxOutputOffscreen::ReadLastImage(std::vector<uint8_t>& rgba) {
  ScopedLock lock(lock_);
  if (!last_) return false;
  Slot& slot = slots_[*last_];
  // The fence may already be signalled, in which case the wait returns at once; inFlight stays
  // true, and the next acquisition of this slot simply waits again.
  if (slot.inFlight && !slot.presented->Wait()) return false;
  return CopyToHost(slot, rgba);
}

bool GfxOutputOffscreen::CopyToHost(Slot& slot, std::vector<uint8_t>& rgba) {
  // Computed in 64 bits: 1920 x 1080 x 4 gives 8,294,400 bytes, and large sizes cannot wrap in 32
  // bits.
  const uint64_t size = uint64_t{width_} * height_ * 4;
  std::unique_ptr<VulkanStagingBuffer> staging = VulkanStagingBuffer::Create(device_, size);
  // A fence of its own lets this copy be waited for apart from the slot's presentation fence.
  std::unique_ptr<VulkanFence> done = VulkanFence::Create(device_);
  if (!staging || !done) return false;
  // The pool is this output's own and used only under its lock.
  std::unique_ptr<VulkanCommandBuffer> commands = VulkanCommandBuffer::Allocate(*pool_);
  if (!commands || !commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) return false;
  const vk::CommandBuffer cb = commands->Handle();
  // Colour aspect, mip level 0 and array layer 0, one of each.
  const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
  // Whatever the frame wrote, by any stage, is made visible to the copy; the layout stays.
  const vk::ImageMemoryBarrier toCopy(vk::AccessFlagBits::eMemoryWrite, vk::AccessFlagBits::eTransferRead,
                                      vk::ImageLayout::eTransferSrcOptimal, vk::ImageLayout::eTransferSrcOptimal,
                                      VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, slot.image->Handle(), range);
  cb.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 0, nullptr, 0,
                     nullptr, 1, &toCopy);
  // A row length and image height of 0 mean tightly packed rows, so the buffer holds width x 4
  // bytes per row, rows in image order.
  const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                   vk::Offset3D(0, 0, 0), vk::Extent3D(width_, height_, 1));
  cb.copyImageToBuffer(slot.image->Handle(), vk::ImageLayout::eTransferSrcOptimal, staging->Handle(), 1, &region);
  const vk::BufferMemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead,
                                       VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, staging->Handle(), 0,
                                       VK_WHOLE_SIZE);
  // Makes the transfer's writes available for the host to read once the fence signals.
  cb.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 0, nullptr, 1, &toHost,
                     0, nullptr);
  if (!commands->End()) return false;
  SubmitDescription submit;
  submit.commandBuffer = commands.get();
  submit.fence = done.get();
  // The copy is waited for on the calling thread while the lock is held. The invalidate makes the
  // GPU's writes visible through the mapping when the memory is not coherent.
  if (!queue_.Submit(submit) || !done->Wait() || !staging->Invalidate(0, VK_WHOLE_SIZE)) return false;

  const auto* pixels = static_cast<const uint8_t*>(staging->Mapped());
  rgba.assign(pixels, pixels + size);
  if (IsBgra(static_cast<vk::Format>(format_))) {
    // BGRA to RGBA: each pixel's bytes 0 and 2 swap, so (10, 20, 30, 255) becomes (30, 20, 10,
    // 255).
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  }
  return true;
}

bool GfxOutputOffscreen::WriteLastImagePng(const std::string& path) {
  std::vector<uint8_t> rgba;
  if (!ReadLastImage(rgba)) return false;
  std::vector<uint8_t> png;
  // Tight rows of 4 bytes per pixel, matching the copy region.
  const int stride = static_cast<int>(width_ * 4);
  // The PNG is encoded into memory first, so a failed encoding writes nothing and the file is
  // written in a single call.
  if (!stbi_write_png_to_func(AppendBytes, &png, static_cast<int>(width_), static_cast<int>(height_), 4, rgba.data(),
                              stride)) {
    VORN_ERROR("Failed encoding PNG image for " << path);
    return false;
  }
  return File::WriteAll(path, png.data(), png.size());
}

// Offscreen create infos build their output through the offscreen factory with the given device.
std::unique_ptr<GfxOutput> GfxOutputCreateInfoOffscreen::CreateOutput(VulkanDevice& device) {
  return GfxOutputOffscreen::Create(device, *this);
}

// The type offers exactly one create info, stamped with its own handle and carrying the type's
// width and height.
std::vector<std::unique_ptr<GfxOutputCreateInfo>> GfxOutputTypeOffscreen::EnumerateCreateInfos(
    const GfxOutputTypeHandle& type) {
  auto info = std::make_unique<GfxOutputCreateInfoOffscreen>();
  info->outputType = type;
  info->width = width_;
  info->height = height_;
  std::vector<std::unique_ptr<GfxOutputCreateInfo>> infos;
  infos.push_back(std::move(info));
  return infos;
}

}  // namespace vorn
