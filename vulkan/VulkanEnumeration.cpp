// Count-then-data enumeration is done by Vulkan-Hpp (it repeats while the driver says incomplete);
// this file logs what came back.
#include "vulkan/VulkanEnumeration.h"

#include "platform/Log.h"

namespace vorn::VulkanEnumeration {

namespace {
void LogFailure(const Texts& texts, vk::Result result) {
  // With failureNamesResult false the result code is left out of the failure line.
  if (texts.failureNamesResult)
    VORN_ERROR("Enumeration failed, error: " << vk::to_string(result));
  else
    VORN_ERROR("Enumeration failed");
}
}  // namespace

std::optional<std::vector<vk::LayerProperties>> Layers(
    const Texts& texts, const std::function<vk::ResultValue<std::vector<vk::LayerProperties>>()>& fetch,
    const std::function<void(const vk::LayerProperties&)>& afterEach) {
  VORN_INFO(texts.start);
  // On any result other than eSuccess the caller gets nullopt after the failure line, and neither
  // the empty nor the end text is logged.
  auto [result, layers] = fetch();
  if (result != vk::Result::eSuccess) {
    LogFailure(texts, result);
    return std::nullopt;
  }
  if (layers.empty()) {
    VORN_INFO(texts.empty);
  } else {
    VORN_INFO("Supported Layers (" << layers.size() << "):");
    LogScope scope;
    for (size_t i = 0; i < layers.size(); ++i) {
      const vk::LayerProperties& layer = layers[i];
      VORN_INFO("Layer " << i << ": " << layer.layerName.data() << " (version: " << layer.specVersion << ")");
      // This inner scope indents the description and whatever afterEach logs beneath its layer
      // line.
      LogScope inner;
      VORN_INFO(layer.description.data());
      if (afterEach) afterEach(layer);
    }
  }
  // A null end text means no closing line for this enumeration.
  if (texts.end) VORN_INFO(texts.end);
  // Structured-binding names are not moved implicitly on return, so the explicit move keeps the
  // vector from being copied.
  return std::move(layers);
}

std::optional<std::vector<vk::ExtensionProperties>> Extensions(
    const Texts& texts, const std::function<vk::ResultValue<std::vector<vk::ExtensionProperties>>()>& fetch) {
  VORN_INFO(texts.start);
  auto [result, extensions] = fetch();
  if (result != vk::Result::eSuccess) {
    LogFailure(texts, result);
    return std::nullopt;
  }
  if (extensions.empty()) {
    VORN_INFO(texts.empty);
  } else {
    VORN_INFO("Supported Extensions (" << extensions.size() << "):");
    LogScope scope;
    for (size_t i = 0; i < extensions.size(); ++i)
      VORN_INFO("Extension " << i << ": " << extensions[i].extensionName.data()
                             << " (version: " << extensions[i].specVersion << ")");
  }
  if (texts.end) VORN_INFO(texts.end);
  return std::move(extensions);
}

}  // namespace vorn::VulkanEnumeration
