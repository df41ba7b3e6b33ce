// Registry ownership and the device map that lets drawing code with only a device find the fonts.
#include "framework/font/FontRegistrySlot.h"

#include <mutex>
#include <unordered_map>

namespace vorn {

namespace {

struct DeviceMap {
  std::mutex lock;
  std::unordered_map<const void*, FontRegistry*> registries;
};

// Made on first use and never destroyed, so registries released during static destruction still find it.
DeviceMap& Devices() {
  static DeviceMap* map = new DeviceMap;
  return *map;
}

void Register(const void* device, FontRegistry* registry) {
  DeviceMap& map = Devices();
  std::lock_guard<std::mutex> guard(map.lock);
  map.registries[device] = registry;
}

}  // namespace

FontRegistrySlot::~FontRegistrySlot() { Store(nullptr); }

void FontRegistrySlot::Store(std::unique_ptr<FontRegistry> registry) {
  if (registry_) {
    Register(registry_->Sink().Device(), nullptr);
    registry_.reset();
  }
  registry_ = std::move(registry);
  if (registry_) Register(registry_->Sink().Device(), registry_.get());
}

FontRegistry* FontRegistryForDevice(const void* device) {
  DeviceMap& map = Devices();
  std::lock_guard<std::mutex> guard(map.lock);
  auto it = map.registries.find(device);
  return it == map.registries.end() ? nullptr : it->second;
}

}  // namespace vorn
