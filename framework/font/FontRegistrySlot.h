// The owner's field for the registry, and the process-wide map from a device to its registry.
#pragma once

#include <memory>

#include "framework/font/FontRegistry.h"

namespace vorn {

// Storing a registry unregisters and destroys the one stored before, then registers the new one under
// its sink's device; storing null (or destroying the slot) only unregisters and destroys.
class FontRegistrySlot {
 public:
  FontRegistrySlot() = default;
  ~FontRegistrySlot();
  FontRegistrySlot(const FontRegistrySlot&) = delete;
  FontRegistrySlot& operator=(const FontRegistrySlot&) = delete;

  void Store(std::unique_ptr<FontRegistry> registry);
  FontRegistry* Get() const { return registry_.get(); }

 private:
  std::unique_ptr<FontRegistry> registry_;
};

// The registry registered under the device, or null (also for a device never registered).
FontRegistry* FontRegistryForDevice(const void* device);

}  // namespace vorn
