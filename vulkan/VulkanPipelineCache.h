// The driver's pipeline cache, loaded from and saved to a file so pipelines build fast on the next run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vulkan/ApplicationIdentity.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanPipelineCache {
 public:
  // Starts from the file when it exists and was written for this device; otherwise empty.
  // Null after one error line.
  static std::unique_ptr<VulkanPipelineCache> Create(const VulkanDevice& device, std::string path);
  ~VulkanPipelineCache();
  VulkanPipelineCache(const VulkanPipelineCache&) = delete;
  VulkanPipelineCache& operator=(const VulkanPipelineCache&) = delete;

  // "PipelineCache.bin" in the per-user data folder (local application data, organisation,
  // application name); empty when that folder cannot be found.
  static std::string DefaultPath(const ApplicationIdentity& identity);

  // Replaces the file with the cache's data (deletes it when there is none). False on failure.
  bool Save();

  // True when `data` starts with a version-one cache header naming this vendor, device and cache
  // UUID, and the header length fits the data. Drivers are not all careful with foreign data.
  static bool HeaderMatches(const std::vector<uint8_t>& data, const vk::PhysicalDeviceProperties& properties);

  const std::string& Path() const { return path_; }
  vk::PipelineCache Handle() const { return handle_; }

 private:
  VulkanPipelineCache(const VulkanDevice& device, std::string path, vk::PipelineCache handle)
      : device_(device), path_(std::move(path)), handle_(handle) {}
  const VulkanDevice& device_;
  std::string path_;
  vk::PipelineCache handle_;
};

}  // namespace vorn
