// What the frame graph needs from the engine and the device while it plans; fakes stand in for it in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/managers/EngineHandles.h"
#include "vulkan/ImageDescription.h"

namespace vorn {

class VulkanFrameGraphDevice;
class VulkanSemaphore;

class FrameGraphDevice {
 public:
  virtual ~FrameGraphDevice() = default;
  // The engine image's description, or nothing when the image manager does not know the handle.
  virtual std::optional<ImageDescription> DescribeImage(const ImageHandle& image) const = 0;
  virtual uint32_t GraphicsFamily() const = 0;
  virtual uint32_t TransferFamily() const = 0;
  // A binary semaphore that hands an output from the graphics to the transfer queue. Null on failure.
  virtual std::shared_ptr<VulkanSemaphore> CreateReleaseAcquireSemaphore() = 0;
  // The frame's output fence, unsignalled. False on failure.
  virtual bool CreateOutputFence() = 0;
  // Destroys the fence, waiting for it first only when it was submitted: an unsubmitted fence never
  // signals, so the device must make the frame's resources safe some other way (e.g. queue idle).
  virtual void ReleaseOutputFence(bool submitted) = 0;
  // The device that records and submits frames; planning-only devices have none.
  virtual VulkanFrameGraphDevice* Vulkan() { return nullptr; }
};

}  // namespace vorn
