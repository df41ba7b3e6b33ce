// Sampler creation: filters and address modes from the configuration, the rest fixed.
#include "vulkan/VulkanSampler.h"

#include "platform/Log.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {
// Any value other than Linear becomes nearest filtering.
vk::Filter ToFilter(SamplerConfig::Filter filter) {
  return filter == SamplerConfig::Linear ? vk::Filter::eLinear : vk::Filter::eNearest;
}
vk::SamplerAddressMode ToAddressMode(SamplerConfig::AddressMode mode) {
  switch (mode) {
    case SamplerConfig::Repeat: return vk::SamplerAddressMode::eRepeat;
    case SamplerConfig::RepeatMirrored: return vk::SamplerAddressMode::eMirroredRepeat;
    // Every other mode becomes clamp to edge.
    default: return vk::SamplerAddressMode::eClampToEdge;
  }
}
}  // namespace

// Apart from the filters, the mip mode and the address modes, every field is fixed: LOD bias 0,
// anisotropy off, no compare, LOD range 0 to 1000, a transparent black border and normalised
// coordinates.
vk::SamplerCreateInfo VulkanSampler::Parameters(const SamplerConfig& config) {
  return vk::SamplerCreateInfo(
      {}, ToFilter(config.magFilter), ToFilter(config.minFilter),
      config.mipmapMode == SamplerConfig::Linear ? vk::SamplerMipmapMode::eLinear : vk::SamplerMipmapMode::eNearest,
      ToAddressMode(config.addressU), ToAddressMode(config.addressV), ToAddressMode(config.addressW), 0.0f, VK_FALSE,
      1.0f, VK_FALSE, vk::CompareOp::eAlways, 0.0f, 1000.0f, vk::BorderColor::eFloatTransparentBlack, VK_FALSE);
}

std::unique_ptr<VulkanSampler> VulkanSampler::Create(const VulkanDevice& device, const SamplerConfig& config) {
  const vk::SamplerCreateInfo info = Parameters(config);
  vk::Sampler handle;
  const vk::Result result = device.Handle().createSampler(&info, nullptr, &handle);
  if (result != vk::Result::eSuccess) {
    // The error line quotes the configuration's text form so the failing sampler can be
    // identified.
    VORN_ERROR("Failed creating sampler for sampler state " << '"' << config.Text()
                                                            << "\", error: " << vk::to_string(result));
    return nullptr;
  }
  return std::unique_ptr<VulkanSampler>(new VulkanSampler(device, config, handle));
}

VulkanSampler::~VulkanSampler() { device_.Handle().destroySampler(handle_); }

}  // namespace vorn
