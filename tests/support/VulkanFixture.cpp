// The validation referee: records every layer message and fails the test on any error.
#include "tests/support/VulkanFixture.h"

#include <dlfcn.h>

#include "vulkan/VulkanCommandBuffer.h"
#include "vulkan/VulkanCommandPool.h"
#include "vulkan/VulkanFence.h"

namespace vorn {

namespace {
// Runs each test against an instance that has the Khronos validation layer and its debug
// messenger. Every message is collected under a mutex, and in TearDown each error-severity message
// becomes a non-fatal test failure. SetUp creates the instance and a graphics device unless
// openOnSetUp_ is cleared. CreateInstance and OpenDevice let a test redo either step, and
// RunCommands runs one recorded command buffer on the graphics queue to completion.
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
constexpr uint32_t kErrorSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
}  // namespace

ApplicationIdentity VulkanFixture::TestIdentity() {
  ApplicationIdentity identity;
  identity.organisation = "vavaro";
  identity.applicationName = "Kavrin";
  identity.versionMajor = 0;
  identity.versionMinor = 1;
  identity.versionPatch = 0;
  return identity;
}

// Only the graphics queue flag is requested; everything else keeps DeviceRequirements' defaults.
DeviceRequirements VulkanFixture::GraphicsRequirements() {
  DeviceRequirements requirements;
  requirements.queueFlags = vk::QueueFlagBits::eGraphics;
  return requirements;
}

InstanceRequirements VulkanFixture::ValidatedRequirements(InstanceRequirements base) {
  // The loader unloads the layer and the driver with the last instance; their static memory then looks
  // leaked to LeakSanitizer, under no name. Kept loaded, whatever they really leak still shows.
  static const bool resident = [] {
    // The dlopen results are not checked: where a library is absent, the loop simply goes on.
    for (const char* library : {"libVkLayer_khronos_validation.so", "libvulkan_lvp.so"})
      dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return true;
  }();
  (void)resident;
  base.requiredLayers.push_back(kValidationLayer);
  base.synchronizationValidation = true;
  // The callback captures this, and TearDown destroys the instance before the fixture ends. The
  // lock is needed because messages can arrive on whichever thread made the Vulkan call.
  base.debugCallback = [this](const InstanceDebugMessage& message) {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    messages_.push_back(message);
  };
  return base;
}

void VulkanFixture::SetUp() {
  // Derived fixtures that cleared openOnSetUp_ create their own instance in their own SetUp.
  if (!openOnSetUp_) return;
  // A fatal failure here ends SetUp, and gtest then does not run the test body.
  ASSERT_NE(CreateInstance(), nullptr);
  ASSERT_NE(OpenDevice(), nullptr);
}

VulkanInstance* VulkanFixture::CreateInstance(InstanceRequirements base) {
  // device_ came from the old instance, so it is cleared before that instance goes, and the old
  // instance is destroyed before the new one is created.
  device_ = nullptr;
  instance_.reset();
  instance_ = VulkanInstance::Create(TestIdentity(), ValidatedRequirements(std::move(base)));
  return instance_.get();
}

VulkanDevice* VulkanFixture::OpenDevice(DeviceRequirements requirements, const DeviceMatch* match) {
  if (!instance_) return nullptr;
  const Handle handle = instance_->OpenDevice(std::move(requirements), match);
  device_ = instance_->Device(handle);
  return device_;
}

bool VulkanFixture::RunCommands(const std::function<void(vk::CommandBuffer)>& record) {
  // Precondition: an open device whose physical device has a graphics family.
  VulkanQueue* queue = device_->Queue(*device_->Physical().graphicsFamily);
  auto pool = VulkanCommandPool::Create(*device_, *queue, false);
  if (!pool) return false;
  auto commands = VulkanCommandBuffer::Allocate(*pool);
  auto fence = VulkanFence::Create(*device_);
  // The function returns false at the first step that fails; record runs only on a command buffer
  // that has begun.
  if (!commands || !fence || !commands->Begin(vk::CommandBufferUsageFlagBits::eOneTimeSubmit)) return false;
  record(commands->Handle());
  if (!commands->End()) return false;
  SubmitDescription submit;
  submit.commandBuffer = commands.get();
  submit.fence = fence.get();
  // Wait runs only after a successful submit; the pool, buffer and fence are released when the
  // function returns.
  return queue->Submit(submit) && fence->Wait();
}

std::vector<InstanceDebugMessage> VulkanFixture::ValidationMessages() const {
  std::lock_guard<std::mutex> lock(messagesMutex_);
  return messages_;
}

void VulkanFixture::ClearValidationMessages() {
  std::lock_guard<std::mutex> lock(messagesMutex_);
  messages_.clear();
}

void VulkanFixture::TearDown() {
  // The device is idled first, so no work is in flight when it is destroyed.
  if (device_) device_->WaitIdle();
  device_ = nullptr;
  instance_.reset();
  // Read after the instance is gone, so messages raised during destruction are included;
  // ADD_FAILURE lets every error be reported, not only the first.
  for (const InstanceDebugMessage& message : ValidationMessages())
    if (message.severity & kErrorSeverity) ADD_FAILURE() << "Validation error: " << message.text;
}

}  // namespace vorn
