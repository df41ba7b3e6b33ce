// A sampler made from a SamplerConfig.
#pragma once

#include <memory>

#include "vulkan/SamplerConfig.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanDevice;

class VulkanSampler {
 public:
  // Null after one error line.
  static std::unique_ptr<VulkanSampler> Create(const VulkanDevice& device, const SamplerConfig& config);
  // This is the create info that Create passes to the driver, and it can be built without a
  // device.
  static vk::SamplerCreateInfo Parameters(const SamplerConfig& config);
  ~VulkanSampler();
  VulkanSampler(const VulkanSampler&) = delete;
  VulkanSampler& operator=(const VulkanSampler&) = delete;

  const SamplerConfig& Config() const { return config_; }
  vk::Sampler Handle() const { return handle_; }

 private:
  // Only Create constructs the object. The object takes the handle and destroys it in its
  // destructor.
  VulkanSampler(const VulkanDevice& device, const SamplerConfig& config, vk::Sampler handle)
      : device_(device), config_(config), handle_(handle) {}
  const VulkanDevice& device_;
  // The object holds its own copy of the configuration, returned by Config.
  SamplerConfig config_;
  vk::Sampler handle_;
};

}  // namespace vorn
