// Loading (with the header checked against this device), creating and saving the pipeline cache.
#include "vulkan/VulkanPipelineCache.h"

#include <cstring>

#include "platform/File.h"
#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {

// Version-one header: length, version, vendor id, device id (little-endian u32 each), cache UUID.
constexpr size_t kHeaderSize = 16 + VK_UUID_SIZE;

// Builds a u32 from four little-endian bytes at `offset`; the caller keeps `offset + 4` within the
// data, which HeaderMatches does by checking the size first.
uint32_t ReadU32(const std::vector<uint8_t>& data, size_t offset) {
  return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
         uint32_t(data[offset + 3]) << 24;
}

}  // namespace

bool VulkanPipelineCache::HeaderMatches(const std::vector<uint8_t>& data,
                                        const vk::PhysicalDeviceProperties& properties) {
  // Every later read lies within the first kHeaderSize bytes, so this length check keeps each
  // ReadU32 call and the memcmp inside the data. With the 16-byte Vulkan UUID, kHeaderSize is 32.
  if (data.size() < kHeaderSize) return false;
  const uint32_t headerSize = ReadU32(data, 0);
  // The header's own length must cover at least the fixed fields and must fit the data. For 1000
  // bytes of data, a stored length of 40 passes, while 20 or 2000 is rejected.
  if (headerSize < kHeaderSize || headerSize > data.size()) return false;
  if (ReadU32(data, 4) != static_cast<uint32_t>(vk::PipelineCacheHeaderVersion::eOne)) return false;
  if (ReadU32(data, 8) != properties.vendorID || ReadU32(data, 12) != properties.deviceID) return false;
  // The cache UUID follows the four u32 fields, so it starts at byte 16.
  return std::memcmp(data.data() + 16, properties.pipelineCacheUUID.data(), VK_UUID_SIZE) == 0;
}

std::string VulkanPipelineCache::DefaultPath(const ApplicationIdentity& identity) {
  const std::string base = File::GetSpecialLocation(File::SpecialLocation::LocalUserApplicationData);
  // An empty base gives an empty path, so the caller can tell that no location was found.
  if (base.empty()) return {};
  // The path is the base folder, then the organisation, then the application name, then the file
  // name.
  return File::Join(File::Join(File::Join(base, identity.organisation + "/"), identity.applicationName + "/"),
                    "PipelineCache.bin");
}

std::unique_ptr<VulkanPipelineCache> VulkanPipelineCache::Create(const VulkanDevice& device, std::string path) {
  VORN_INFO("Creating VulkanPipelineCache for file '" << path << "'.");
  LogScope scope;
  std::vector<uint8_t> data;
  // A missing file, a failed read and a mismatched header all leave `data` empty. Only a failed
  // read logs nothing here.
  if (!File::Exists(path)) {
    VORN_WARN(
        "Cache file doesn't exist, no information will be loaded. (This is expected on first run or "
        "driver/gpu change)");
  } else if (std::optional<std::vector<uint8_t>> bytes = File::ReadAll(path)) {
    if (HeaderMatches(*bytes, device.Physical().properties))
      data = std::move(*bytes);
    else
      VORN_WARN(
          "Cache file doesn't match this device, no information will be loaded. (This is expected after a "
          "driver/gpu change)");
  }
  // Empty data is passed as size 0 with a null pointer, so the driver starts with an empty cache.
  const vk::PipelineCacheCreateInfo info({}, data.size(), data.empty() ? nullptr : data.data());
  vk::PipelineCache handle;
  const vk::Result result = device.Handle().createPipelineCache(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("VulkanPipelineCache creation failed. Error: " << vk::to_string(result));
    return nullptr;
  }
  VORN_INFO("VulkanPipelineCache creation successful.");
  // The new object owns the handle and destroys it in its destructor.
  return std::unique_ptr<VulkanPipelineCache>(new VulkanPipelineCache(device, std::move(path), handle));
}

VulkanPipelineCache::~VulkanPipelineCache() { device_.Handle().destroyPipelineCache(handle_); }

bool VulkanPipelineCache::Save() {
  VORN_INFO("Saving VulkanPipelineCache to '" << path_ << "'.");
  LogScope scope;
  auto [result, data] = device_.Handle().getPipelineCacheData(handle_);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Saving failed, could not get cached data. Error: " << vk::to_string(result));
    return false;
  }
  // When the driver returns no data, the file is deleted so that it does not keep data the cache
  // no longer holds.
  if (data.empty()) {
    if (File::Exists(path_)) File::DeleteFile(path_);
    VORN_INFO("No cached data is available, nothing to save.");
    return true;
  }
  // A failed write returns false without a log line from this function.
  if (!File::WriteAll(path_, data.data(), data.size())) return false;
  VORN_INFO("Successfully saved " << data.size() << " bytes of cached data.");
  return true;
}

}  // namespace vorn
