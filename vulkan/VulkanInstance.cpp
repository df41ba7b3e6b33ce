// Instance creation: version check, layer and extension discovery, the instance, physical devices;
// opening devices in order of preference.
#include "vulkan/VulkanInstance.h"

#include <algorithm>

#include "platform/Log.h"
#include "vulkan/DeviceSelection.h"
#include "vulkan/ExternalHandles.h"
#include "vulkan/VulkanEnumeration.h"

namespace vorn {

namespace {

constexpr const char* kEngineName = "Vorn Engine";
constexpr uint32_t kEngineVersion = VK_MAKE_API_VERSION(0, 0, 10, 0);

// The loader library stays loaded for the process: dispatch tables keep pointers into it.
vk::DynamicLoader& Loader() {
  // Heap-allocated and never deleted, so static destruction at exit never runs its destructor. The
  // function-local static builds it on first call, and that construction is thread-safe in C++11.
  static vk::DynamicLoader* loader = new vk::DynamicLoader();
  return *loader;
}

// Bridges the C debug-messenger callback to the std::function held in debugCallback_, which
// arrives as pUserData. A null data or message pointer becomes an empty string. Returning VK_FALSE
// lets the call that triggered the message go on normally.
VKAPI_ATTR VkBool32 VKAPI_CALL ForwardDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  const auto& callback = *static_cast<const std::function<void(const InstanceDebugMessage&)>*>(user);
  callback(InstanceDebugMessage{static_cast<uint32_t>(severity), types, data && data->pMessage ? data->pMessage : ""});
  return VK_FALSE;
}

// Exact match against the contents of the fixed-size name array, which Vulkan fills with a
// null-terminated string.
bool Offers(const std::vector<vk::LayerProperties>& layers, const std::string& name) {
  return std::any_of(layers.begin(), layers.end(), [&](const auto& layer) { return name == layer.layerName.data(); });
}

bool Offers(const std::vector<vk::ExtensionProperties>& extensions, const std::string& name) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const auto& extension) { return name == extension.extensionName.data(); });
}

// The result borrows each string's buffer. Both vectors must stay alive and unchanged until
// createInstance has read the pointers, which it does before requirements is moved into the
// instance.
std::vector<const char*> Pointers(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  std::vector<const char*> pointers;
  for (const std::string& name : first) pointers.push_back(name.c_str());
  for (const std::string& name : second) pointers.push_back(name.c_str());
  return pointers;
}

}  // namespace

std::unique_ptr<VulkanInstance> VulkanInstance::Create(const ApplicationIdentity& identity,
                                                       InstanceRequirements requirements) {
  VORN_INFO("Creating new VulkanInstance");
  LogScope scope;
  // Nothing can be called without the loader, so this check comes before the dispatcher is
  // touched.
  if (!Loader().success()) {
    VORN_ERROR("VulkanInstance creation failed, the Vulkan loader library could not be loaded.");
    return nullptr;
  }
  // Global functions such as enumerateInstanceVersion resolve only after this first init.
  // Instance-level ones need the second init with the created handle further down.
  VULKAN_HPP_DEFAULT_DISPATCHER.init(Loader().getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr"));

  // A failed version query is only a warning: creation still asks for API 1.1 and leaves it to
  // createInstance to refuse.
  auto [versionResult, version] = vk::enumerateInstanceVersion();
  if (versionResult != vk::Result::eSuccess)
    VORN_WARN(
        "Failed querying supported vulkan version, most likely the driver is outdated or doesn't support Vulkan "
        "at all.");
  else
    VORN_INFO("The current system supports Vulkan " << VK_API_VERSION_MAJOR(version) << "."
                                                    << VK_API_VERSION_MINOR(version) << "."
                                                    << VK_API_VERSION_PATCH(version));

  // Built early so the layer callback can fill layers_ directly. On every later early return the
  // unique_ptr destroys it, and the destructor skips the null handle and messenger.
  std::unique_ptr<VulkanInstance> instance(new VulkanInstance());
  bool layerExtensionsFailed = false;
  // Runs once per layer and queries that layer's own extensions. The callback cannot stop the
  // enumeration, so a failure is remembered in layerExtensionsFailed, and the layer is still
  // recorded with an empty list.
  auto layers = VulkanEnumeration::Layers(
      {"Enumerating instance layers", "No supported layers were found", "Instance layer enumeration completed", true},
      [] { return vk::enumerateInstanceLayerProperties(); },
      [&](const vk::LayerProperties& layer) {
        auto extensions = VulkanEnumeration::Extensions(
            {"Enumerating layer extensions", "Layer has no supported extensions", nullptr, false},
            [&] { return vk::enumerateInstanceExtensionProperties(std::string(layer.layerName.data())); });
        if (!extensions) layerExtensionsFailed = true;
        instance->layers_.push_back(
            {layer, extensions ? std::move(*extensions) : std::vector<vk::ExtensionProperties>{}});
      });
  if (!layers || layerExtensionsFailed) {
    VORN_ERROR(
        "VulkanInstance creation failed, layer enumeration failed but is needed to determine which features "
        "to use.");
    return nullptr;
  }
  auto extensions =
      VulkanEnumeration::Extensions({"Enumerating instance extensions", "No instance extensions are supported",
                                     "Instance extension enumeration completed", false},
                                    [] { return vk::enumerateInstanceExtensionProperties(); });
  if (!extensions) {
    VORN_ERROR(
        "VulkanInstance creation failed, instance extension enumeration failed. Does the driver support "
        "Vulkan?");
    return nullptr;
  }
  instance->extensions_ = std::move(*extensions);

  // Turning on the debug callback or synchronization validation makes its extension required, so
  // createInstance fails instead of running without it.
  if (requirements.debugCallback) requirements.RequireExtension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (requirements.synchronizationValidation) requirements.RequireExtension(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  // Unoffered optional names are dropped, so only required names can make createInstance fail.
  // Optional extensions are checked against instance-level extensions only, not those a layer
  // provides.
  std::erase_if(requirements.optionalLayers, [&](const std::string& name) { return !Offers(*layers, name); });
  std::erase_if(requirements.optionalExtensions,
                [&](const std::string& name) { return !Offers(instance->extensions_, name); });

  // For example, organisation "Studio" and application "Viewer" give "Studio_Viewer".
  // ApplicationInfo keeps only the c_str pointer, so this string must live until createInstance
  // returns.
  const std::string applicationName = identity.organisation + "_" + identity.applicationName;
  const vk::ApplicationInfo application(
      applicationName.c_str(),
      VK_MAKE_API_VERSION(0, identity.versionMajor, identity.versionMinor, identity.versionPatch), kEngineName,
      kEngineVersion, VK_API_VERSION_1_1);
  // Required names come first, then the optional ones that survived the filtering.
  const std::vector<const char*> enabledLayers = Pointers(requirements.requiredLayers, requirements.optionalLayers);
  const std::vector<const char*> enabledExtensions =
      Pointers(requirements.requiredExtensions, requirements.optionalExtensions);
  vk::InstanceCreateInfo info({}, &application, enabledLayers, enabledExtensions);

  // Debugging aids ride along in the creation chain so instance creation itself is checked too.
  const void* chain = nullptr;
  // Declared outside the if so its address stays valid through createInstance and it can be reused
  // afterwards for the lasting messenger.
  vk::DebugUtilsMessengerCreateInfoEXT messengerInfo;
  if (requirements.debugCallback) {
    using S = vk::DebugUtilsMessageSeverityFlagBitsEXT;
    using T = vk::DebugUtilsMessageTypeFlagBitsEXT;
    instance->debugCallback_ =
        std::make_unique<std::function<void(const InstanceDebugMessage&)>>(requirements.debugCallback);
    messengerInfo = vk::DebugUtilsMessengerCreateInfoEXT({}, S::eVerbose | S::eInfo | S::eWarning | S::eError,
                                                         T::eGeneral | T::eValidation | T::ePerformance,
                                                         &ForwardDebugMessage, instance->debugCallback_.get());
    chain = &messengerInfo;
  }
  // Like messengerInfo, these live at function scope because chain links point at them until
  // createInstance returns.
  const vk::ValidationFeatureEnableEXT enabledFeatures[] = {vk::ValidationFeatureEnableEXT::eSynchronizationValidation};
  vk::ValidationFeaturesEXT validationFeatures(enabledFeatures, {});
  if (requirements.synchronizationValidation) {
    // Validation features go in front, so with both options on the chain runs validationFeatures,
    // then messengerInfo.
    validationFeatures.pNext = chain;
    chain = &validationFeatures;
  }
  info.pNext = chain;

  const vk::Result result = vk::createInstance(&info, nullptr, &instance->handle_);
  if (result != vk::Result::eSuccess) {
    VORN_ERROR("Failed fetching instance handle, error: " << vk::to_string(result));
    VORN_ERROR("VulkanInstance creation failed, we need a valid instance handle.");
    // Cleared so the destructor, which runs when instance goes out of scope here, finds no handle
    // to destroy.
    instance->handle_ = nullptr;
    return nullptr;
  }
  VORN_INFO("Successfully retreived instance handle for application '" << applicationName << "'");
  // Stored only on success. The lists now name exactly what was enabled.
  instance->requirements_ = std::move(requirements);

  VORN_INFO("Initializing extension pointers");
  // Every call goes through the default dispatcher; its loader trampolines serve all instances and
  // devices. The instance keeps its own copy as its table.
  VULKAN_HPP_DEFAULT_DISPATCHER.init(instance->handle_);
  instance->dispatch_ = VULKAN_HPP_DEFAULT_DISPATCHER;
  if (instance->debugCallback_) {
    // Cleared so the struct carries no extension chain when it creates the lasting messenger.
    messengerInfo.pNext = nullptr;
    // Failure here is not fatal: messenger_ stays null and the destructor skips it. The chained
    // struct still reported messages during instance creation.
    if (instance->handle_.createDebugUtilsMessengerEXT(&messengerInfo, nullptr, &instance->messenger_) !=
        vk::Result::eSuccess)
      instance->messenger_ = nullptr;
  }

  auto physicalDevices = VulkanPhysicalDevice::Enumerate(instance.get(), instance->handle_);
  if (!physicalDevices) {
    VORN_ERROR("VulkanInstance creation failed, failure enumerating physical devices.");
    return nullptr;  // the destructor destroys the instance handle
  }
  instance->physicalDevices_ = std::move(*physicalDevices);
  VORN_INFO("Successfully created VulkanInstance");
  return instance;
}

VulkanInstance::~VulkanInstance() {
  // Handles are copied out first so the table is not walked while entries are erased. Every device
  // is destroyed before the instance handle, as Vulkan requires.
  std::vector<vorn::Handle> opened;
  for (size_t i = 0; i < devices_.Size(); ++i) opened.push_back(devices_.HandleAt(i));
  for (const vorn::Handle& handle : opened) devices_.Erase(handle);
  // This instance's own table: the shared dispatcher may have been loaded for a later instance that
  // lacks the debug extension.
  const vk::DispatchLoaderDynamic dispatch = dispatch_;
  dispatch_ = vk::DispatchLoaderDynamic();
  // Both destroy calls use the local copy of this instance's table, not the shared dispatcher.
  if (messenger_) handle_.destroyDebugUtilsMessengerEXT(messenger_, nullptr, dispatch);
  if (handle_) handle_.destroy(nullptr, dispatch);
}

vorn::Handle VulkanInstance::OpenDevice(DeviceRequirements requirements, const DeviceMatch* match) {
  VORN_INFO("Opening Vulkan device supporting queues( " << VulkanPhysicalDevice::QueueFlagText(requirements.queueFlags)
                                                        << " )");
  LogScope scope;
  // Every device request also asks for memory budget, external memory, semaphore and fence handle
  // extensions and pipeline statistics queries, all through the optional lists rather than the
  // required ones.
  requirements.AddOptionalExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  requirements.AddOptionalExtension(ExternalHandles::MemoryExtension());
  requirements.AddOptionalExtension(ExternalHandles::SemaphoreExtension());
  requirements.AddOptionalExtension(ExternalHandles::FenceExtension());
  vk::PhysicalDeviceFeatures statistics;
  statistics.pipelineStatisticsQuery = VK_TRUE;
  requirements.AddOptionalFeatures(statistics);

  // The candidates come back in the order they are tried; the first one that opens is kept.
  const std::vector<const VulkanPhysicalDevice*> candidates =
      DeviceSelection::Candidates(physicalDevices_, requirements, match);
  if (candidates.empty()) {
    VORN_ERROR(
        "Cannot open Vulkan device because no suitable device is available. Please make sure you meet the "
        "minimum system requirements.");
    // A default Handle is the failure result callers check for.
    return vorn::Handle();
  }
  // A device that passes the checks can still fail in VulkanDevice::Open, so each remaining
  // candidate gets a turn.
  for (const VulkanPhysicalDevice* candidate : candidates) {
    std::unique_ptr<VulkanDevice> device = VulkanDevice::Open(*candidate, requirements);
    if (device) {
      VORN_INFO("Vulkan device was successfully found and opened");
      // The table takes ownership. Callers reach the device later through the returned handle with
      // Device and CloseDevice.
      return devices_.Insert(std::move(device));
    }
    VORN_WARN("Opening device '" << candidate->Name() << "' failed, trying next device.");
  }
  VORN_WARN("Could not open Vulkan device, no suitable device could be opened.");
  return vorn::Handle();
}

}  // namespace vorn
