// An output without a window: the frame renders into engine images left ready for copying, and the
// last one can be read back to memory or written as a PNG file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "threading/RecursiveLock.h"
#include "output/GfxOutput.h"

namespace vorn {

class GfxOutputCreateInfoOffscreen;
class VulkanCommandPool;
class VulkanDevice;
class VulkanFence;
class VulkanImage;
class VulkanQueue;
class VulkanSemaphore;

class GfxOutputOffscreen : public GfxOutput {
 public:
  // Null after an error line when the images or their synchronisation cannot be made.
  static std::unique_ptr<GfxOutputOffscreen> Create(VulkanDevice& device, const GfxOutputCreateInfoOffscreen& info);
  // Waits for its own submissions.
  ~GfxOutputOffscreen() override;

  // The next image of the ring, once its previous frame is done; left in transfer-source layout.
  GfxOutputTarget AcquireTarget() override;
  // Waits on the GPU (not the host) for the frame's semaphore; the image becomes the last one.
  void Present() override;
  // The acquired image is simply not shown; the last presented one stays the last.
  void Withdraw() override;
  uint16_t GetWidth() const override { return static_cast<uint16_t>(width_); }
  uint16_t GetHeight() const override { return static_cast<uint16_t>(height_); }

  // Any thread. RGBA, 8 bits a channel, rows top to bottom. False before the first presented frame
  // or when the copy fails (logged). Acquisition waits meanwhile.
  bool ReadLastImage(std::vector<uint8_t>& rgba);
  // The last image as a PNG file, written whole or not at all.
  bool WriteLastImagePng(const std::string& path);
  uint64_t PresentedCount() const;

 private:
  struct Slot {
    std::unique_ptr<VulkanImage> image;
    std::unique_ptr<VulkanSemaphore> renderDone;
    std::unique_ptr<VulkanFence> presented;
    bool inFlight = false;
  };

  GfxOutputOffscreen(VulkanDevice& device, VulkanQueue& queue, uint32_t width, uint32_t height, uint32_t format);
  bool CopyToHost(Slot& slot, std::vector<uint8_t>& rgba);

  VulkanDevice& device_;
  VulkanQueue& queue_;
  uint32_t width_;
  uint32_t height_;
  uint32_t format_;
  mutable RecursiveLock lock_;
  std::unique_ptr<VulkanCommandPool> pool_;
  std::vector<Slot> slots_;
  uint32_t next_ = 0;
  std::optional<uint32_t> acquired_;
  std::optional<uint32_t> last_;
  uint64_t presentedCount_ = 0;
};

}  // namespace vorn
