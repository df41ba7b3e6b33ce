// Which devices may open and in which order, on made-up device records; then opening lavapipe for real.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/VulkanFixture.h"
#include "vulkan/DeviceSelection.h"
#include "vulkan/VulkanPhysicalDevice.h"

namespace vorn {
namespace {

using Q = vk::QueueFlagBits;

// Builds a device record that meets every requirement the rejection cases start from: API 1.3, one
// family with graphics, compute and transfer and one queue, vertex-buffer support for every vertex
// format, the swapchain extension, the fake layer and sampler anisotropy. Only the name, the type
// and the device-local heap size vary between calls, and that is all the preference cases need.
VulkanPhysicalDevice FakeDevice(const char* name, vk::PhysicalDeviceType type, uint64_t deviceLocalBytes) {
  VulkanPhysicalDevice device;
  // Copies at most one byte less than the name array holds, so even an over-long name leaves the
  // array's last byte untouched.
  std::strncpy(device.properties.deviceName.data(), name, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
  device.properties.deviceType = type;
  device.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
  device.queueFamilies = {vk::QueueFamilyProperties(Q::eGraphics | Q::eCompute | Q::eTransfer, 1)};
  device.memoryProperties.memoryHeapCount = 2;
  // Heap 0 is the only device-local heap, so its size is the memory figure the preference order
  // compares.
  device.memoryProperties.memoryHeaps[0] = vk::MemoryHeap(deviceLocalBytes, vk::MemoryHeapFlagBits::eDeviceLocal);
  device.memoryProperties.memoryHeaps[1] = vk::MemoryHeap(64ull << 30, {});  // host heap: never counted
  device.vertexFormatBufferFeatures.fill(vk::FormatFeatureFlagBits::eVertexBuffer);
  device.extensions = {vk::ExtensionProperties(std::array<char, VK_MAX_EXTENSION_NAME_SIZE>{"VK_KHR_swapchain"}, 1)};
  device.layers = {vk::LayerProperties(std::array<char, VK_MAX_EXTENSION_NAME_SIZE>{"VK_LAYER_fake"}, 1, 1)};
  device.features.samplerAnisotropy = VK_TRUE;
  // The identity tests rely on these fill values: deviceUUID is all 7s and driverUUID is all 9s.
  device.idProperties.deviceUUID.fill(7);
  device.idProperties.driverUUID.fill(9);
  return device;
}

// Asks only for a graphics queue, with no extensions, layers or features, so every fake device
// passes it.
DeviceRequirements Graphics() {
  DeviceRequirements requirements;
  requirements.queueFlags = Q::eGraphics;
  return requirements;
}

// The cases expect 1.0 and older to be too low, every 1.x from 1.1 up to the largest minor and
// patch to be accepted, and major 2 to be too high.
TEST(DeviceSelectionTest, ApiVersionFloorAndCeiling) {
  using V = VulkanPhysicalDevice::VersionVerdict;
  struct Case {
    uint32_t version;
    V verdict;
  } cases[] = {
      {VK_MAKE_API_VERSION(0, 1, 0, 61), V::TooLow},  {VK_MAKE_API_VERSION(0, 1, 1, 0), V::Accepted},
      {VK_MAKE_API_VERSION(0, 1, 3, 0), V::Accepted}, {VK_MAKE_API_VERSION(0, 1, 1023, 4095), V::Accepted},
      {VK_MAKE_API_VERSION(0, 2, 0, 0), V::TooHigh},  {8388608u, V::TooHigh},
      {VK_MAKE_API_VERSION(0, 0, 9, 0), V::TooLow},
  };
  // The raw version number is streamed on failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(VulkanPhysicalDevice::CheckApiVersion(c.version), c.verdict) << c.version;
}

// The cases expect the graphics and compute roles to come only from a family with both bits, and a
// later such family to replace an earlier one. Transfer prefers a transfer-only family, then a
// compute-and-transfer family, then the universal one. Families that report zero queues are
// skipped.
TEST(DeviceSelectionTest, QueueRoles) {
  using F = vk::QueueFamilyProperties;
  struct Case {
    const char* what;
    std::vector<F> families;
    std::optional<uint32_t> graphics, compute, transfer;
  } cases[] = {
      {"one universal family", {F(Q::eGraphics | Q::eCompute | Q::eTransfer, 1)}, 0, 0, 0},
      {"graphics without compute has no graphics role", {F(Q::eGraphics | Q::eTransfer, 1)}, {}, {}, 0},
      {"pure transfer family wins",
       {F(Q::eGraphics | Q::eCompute | Q::eTransfer, 1), F(Q::eCompute | Q::eTransfer, 2), F(Q::eTransfer, 1)},
       0,
       0,
       2},
      {"async compute is taken for transfer while nothing better exists",
       {F(Q::eGraphics | Q::eCompute | Q::eTransfer, 1), F(Q::eCompute | Q::eTransfer, 2)},
       0,
       0,
       1},
      {"later universal family replaces earlier",
       {F(Q::eGraphics | Q::eCompute | Q::eTransfer, 1), F(Q::eGraphics | Q::eCompute, 1)},
       1,
       1,
       0},
      {"families without queues do not count",
       {F(Q::eGraphics | Q::eCompute | Q::eTransfer, 1), F(Q::eTransfer, 0)},
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    // The method is static and takes only family properties, so role assignment is tested without
    // any device.
    const QueueRoles roles = VulkanPhysicalDevice::AssignQueueRoles(c.families);
    EXPECT_EQ(roles.graphics, c.graphics) << c.what;
    EXPECT_EQ(roles.compute, c.compute) << c.what;
    EXPECT_EQ(roles.transfer, c.transfer) << c.what;
  }
}

// The expected texts list names in a fixed order (Graphics, Compute, Transfer, SparseBinding,
// Protected) whatever order the flags were combined in. They print an empty set as "{}" and drop
// any bit outside those five.
TEST(DeviceSelectionTest, QueueFlagTextNamesOnlyTheFiveCoreBits) {
  struct Case {
    vk::QueueFlags flags;
    const char* text;
  } cases[] = {
      {{}, "{}"},
      {Q::eGraphics | Q::eCompute | Q::eTransfer, "{ Graphics | Compute | Transfer }"},
      {Q::eProtected | Q::eSparseBinding | Q::eTransfer, "{ Transfer | SparseBinding | Protected }"},
      // A video decode family on real hardware: the newer bit has no name in this text.
      {Q::eVideoDecodeKHR | Q::eTransfer, "{ Transfer }"},
      {Q::eVideoDecodeKHR, "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(VulkanPhysicalDevice::QueueFlagText(c.flags), c.text);
}

// Each case starts from a device and requirements that pass, changes one thing, and expects the
// reason text that follows the device name. An empty reason means the device is accepted.
TEST(DeviceSelectionTest, RejectionReasonsInCheckOrder) {
  struct Case {
    const char* what;
    std::function<void(VulkanPhysicalDevice&, DeviceRequirements&, DeviceMatch&)> change;
    bool useMatch;
    std::string reason;
  } cases[] = {
      {"accepted", [](auto&, auto&, auto&) {}, false, ""},
      {"queue flags",
       [](VulkanPhysicalDevice& d, DeviceRequirements&, DeviceMatch&) {
         // The graphics family has zero queues, so it does not count and only transfer support
         // remains.
         d.queueFamilies = {vk::QueueFamilyProperties(Q::eTransfer, 1), vk::QueueFamilyProperties(Q::eGraphics, 0)};
       },
       false, "' to be opened because it does not support all required queue families."},
      {"vertex formats",
       [](VulkanPhysicalDevice& d, DeviceRequirements&, DeviceMatch&) { d.vertexFormatBufferFeatures[23] = {}; }, false,
       "' to be opened because it does not support all required vertex attribute types."},
      {"name match", [](auto&, auto&, DeviceMatch& m) { m.name = "Other GPU"; }, true,
       "' to be opened because it doesn't match the chosen device."},
      {"identity match",
       [](auto&, auto&, DeviceMatch& m) {
         // driverUUID matches the fake's 9s but deviceUUID is 8s against 7s, so one differing UUID
         // is enough to reject.
         m.kind = DeviceMatch::ByIdentity;
         m.driverUUID.fill(9);
         m.deviceUUID.fill(8);
       },
       true, "' to be opened because it doesn't match the chosen device."},
      {"layers", [](auto&, DeviceRequirements& r, auto&) { r.requiredLayers = {"VK_LAYER_other"}; }, false,
       "' to be opened because it does not support all required layers."},
      {"extensions", [](auto&, DeviceRequirements& r, auto&) { r.RequireExtension("VK_KHR_other"); }, false,
       "' to be opened because it does not support all required extensions."},
      {"features", [](auto&, DeviceRequirements& r, auto&) { r.requiredFeatures.geometryShader = VK_TRUE; }, false,
       "' to be opened because it does not support all required features."},
      {"queue check comes before the match",
       [](VulkanPhysicalDevice& d, DeviceRequirements&, DeviceMatch& m) {
         // Both the queues and the name fail here, and the expected queue reason shows that the
         // queue check runs before the match.
         d.queueFamilies = {vk::QueueFamilyProperties(Q::eTransfer, 1)};
         m.name = "Other GPU";
       },
       true, "' to be opened because it does not support all required queue families."},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh baseline, so one case's change never carries into the next.
    VulkanPhysicalDevice device = FakeDevice("Fake GPU", vk::PhysicalDeviceType::eDiscreteGpu, 1 << 30);
    DeviceRequirements requirements = Graphics();
    requirements.RequireExtension("VK_KHR_swapchain");
    requirements.requiredLayers = {"VK_LAYER_fake"};
    requirements.requiredFeatures.samplerAnisotropy = VK_TRUE;
    DeviceMatch match;
    match.name = "Fake GPU";
    // Applies the case's single change to the baseline before asking for the reason.
    c.change(device, requirements, match);
    // With useMatch false a null match is passed, so the name set above is not compared at all.
    EXPECT_EQ(DeviceSelection::RejectionReason(device, requirements, c.useMatch ? &match : nullptr), c.reason)
        << c.what;
  }
}

// Identity matching needs both UUIDs to be equal, and name matching compares the text
// case-sensitively.
TEST(DeviceSelectionTest, IdentityMatchComparesBothUUIDs) {
  const VulkanPhysicalDevice device = FakeDevice("Fake GPU", vk::PhysicalDeviceType::eIntegratedGpu, 1);
  DeviceMatch match;
  match.kind = DeviceMatch::ByIdentity;
  match.driverUUID.fill(9);
  match.deviceUUID.fill(7);
  EXPECT_TRUE(DeviceSelection::Matches(device, match));
  // Changing only the last of the 16 driverUUID bytes is enough to break the match.
  match.driverUUID[15] = 0;
  EXPECT_FALSE(DeviceSelection::Matches(device, match));
  // A match with only a name set compares names, which the baseline in the rejection cases also
  // relies on.
  DeviceMatch byName;
  byName.name = "fake gpu";  // names match case-sensitively
  EXPECT_FALSE(DeviceSelection::Matches(device, byName));
}

// The cases expect discrete GPUs before all others. Among equals, a name containing GTX or Quadro
// in any letter case comes next. After that, more device-local memory comes first.
TEST(DeviceSelectionTest, PreferenceOrder) {
  using T = vk::PhysicalDeviceType;
  struct Case {
    const char* what;
    std::vector<VulkanPhysicalDevice> devices;
    std::vector<std::string> expected;
  } cases[] = {
      {"discrete before integrated whatever the memory",
       {FakeDevice("Big iGPU", T::eIntegratedGpu, 64ull << 30), FakeDevice("Small dGPU", T::eDiscreteGpu, 1ull << 30)},
       {"Small dGPU", "Big iGPU"}},
      {"a GTX name in any case beats more memory",
       {FakeDevice("Radeon Big", T::eDiscreteGpu, 16ull << 30),
        FakeDevice("GeForce gTx 1060", T::eDiscreteGpu, 6ull << 30)},
       {"GeForce gTx 1060", "Radeon Big"}},
      {"quadro counts like gtx",
       {FakeDevice("Other", T::eDiscreteGpu, 16ull << 30), FakeDevice("QUADRO P400", T::eDiscreteGpu, 2ull << 30)},
       {"QUADRO P400", "Other"}},
      {"otherwise more device-local memory first",
       {FakeDevice("Small", T::eIntegratedGpu, 1ull << 30), FakeDevice("Large", T::eIntegratedGpu, 4ull << 30),
        FakeDevice("Medium", T::eIntegratedGpu, 2ull << 30)},
       {"Large", "Medium", "Small"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> order;
    // Candidates returns pointers into the given vector in preference order. No match is passed,
    // so only the requirements filter.
    for (const VulkanPhysicalDevice* device : DeviceSelection::Candidates(c.devices, Graphics(), nullptr))
      order.push_back(device->Name());
    EXPECT_EQ(order, c.expected) << c.what;
  }
}

// Covers requires every member set in wanted to be set in offered. The checks touch the first and
// the last member, so neither end of the struct is skipped.
TEST(DeviceSelectionTest, FeatureSetsAreCheckedMemberWise) {
  vk::PhysicalDeviceFeatures offered, wanted;
  EXPECT_TRUE(DeviceFeatures::Covers(offered, wanted));  // an all-false requirement accepts any device
  wanted.wideLines = VK_TRUE;
  EXPECT_FALSE(DeviceFeatures::Covers(offered, wanted));
  offered.wideLines = VK_TRUE;
  offered.inheritedQueries = VK_TRUE;  // the last member
  EXPECT_TRUE(DeviceFeatures::Covers(offered, wanted));
  wanted.inheritedQueries = VK_TRUE;
  wanted.robustBufferAccess = VK_TRUE;  // the first member
  EXPECT_FALSE(DeviceFeatures::Covers(offered, wanted));
  // And keeps a member only where both sets have it: wideLines and inheritedQueries are in both,
  // while robustBufferAccess is only in wanted.
  const vk::PhysicalDeviceFeatures both = DeviceFeatures::And(offered, wanted);
  EXPECT_TRUE(both.wideLines && both.inheritedQueries && !both.robustBufferAccess);
}

// Each extension sits in at most one list, once. A repeated optional add is ignored,
// RequireExtension moves A out of the optional list, and a later optional add of a required name
// is ignored.
TEST(DeviceRequirementsTest, ExtensionListsStayDisjoint) {
  DeviceRequirements requirements;
  requirements.AddOptionalExtension("A");
  requirements.AddOptionalExtension("A");
  requirements.RequireExtension("A");
  requirements.AddOptionalExtension("A");
  requirements.AddOptionalExtension("B");
  EXPECT_EQ(requirements.requiredExtensions, std::vector<std::string>{"A"});
  EXPECT_EQ(requirements.optionalExtensions, std::vector<std::string>{"B"});
}

// Turns off the fixture's automatic device opening. Set-up creates only the instance, and each
// test opens its devices itself.
class DeviceOpenTest : public VulkanFixture {
 protected:
  DeviceOpenTest() { openOnSetUp_ = false; }
  void SetUp() override { ASSERT_NE(CreateInstance(), nullptr); }
};

TEST_F(DeviceOpenTest, UUIDMatchOpensLavapipe) {
  // The first physical device is taken to be the software driver; InstanceTest checks that its
  // name starts with llvmpipe.
  const VulkanPhysicalDevice& lavapipe = Instance().PhysicalDevices().front();
  DeviceMatch match;
  match.kind = DeviceMatch::ByIdentity;
  // Both 16-byte UUIDs are copied from the driver's own record, so the identity match can only hit
  // this device.
  std::memcpy(match.driverUUID.data(), lavapipe.idProperties.driverUUID.data(), 16);
  std::memcpy(match.deviceUUID.data(), lavapipe.idProperties.deviceUUID.data(), 16);
  ASSERT_NE(OpenDevice(GraphicsRequirements(), &match), nullptr);
  // Physical() refers back to the very record in the instance's list, compared here by address.
  EXPECT_EQ(&Device().Physical(), &lavapipe);
  EXPECT_TRUE(log_.Contains(LogInfo, "Vulkan device was successfully found and opened"));
  EXPECT_TRUE(log_.Contains(LogInfo, "Trying to open Vulkan device handle to device \"" + lavapipe.Name() + "\""));
  EXPECT_TRUE(log_.Contains(LogInfo, "Opening Vulkan device supporting queues( { Graphics } )"));
  // One queue per family, and the optional extensions that lavapipe lacks are not in the copy.
  EXPECT_EQ(Device().QueueCount(), lavapipe.queueFamilies.size());
  for (const std::string& name : Device().Requirements().optionalExtensions)
    EXPECT_TRUE(lavapipe.HasExtension(name)) << name;
  // External memory and semaphore support each follow whether the physical device reports the
  // matching fd extension.
  EXPECT_EQ(Device().SupportsExternalMemory(), lavapipe.HasExtension("VK_KHR_external_memory_fd"));
  EXPECT_EQ(Device().SupportsExternalSemaphores(), lavapipe.HasExtension("VK_KHR_external_semaphore_fd"));
  EXPECT_TRUE(Device().HasEnabledExtension("VK_KHR_external_memory_fd") ||
              !lavapipe.HasExtension("VK_KHR_external_memory_fd"));
}

// A name that matches no device makes opening fail, with a warning for each rejected device and
// one error. Passing no match then opens a device, and a later open by the right name gives a
// second, separate device.
TEST_F(DeviceOpenTest, NameMatchingNothingFailsThenAnyDeviceOpens) {
  DeviceMatch match;
  match.name = "No Such GPU";
  const Handle none = Instance().OpenDevice(GraphicsRequirements(), &match);
  // A handle id of 0 marks a failed open.
  EXPECT_EQ(none.Id(), 0u);
  const std::string name = Instance().PhysicalDevices().front().Name();
  EXPECT_TRUE(log_.Contains(LogWarning,
                            "Not allowing '" + name + "' to be opened because it doesn't match the chosen device."));
  EXPECT_TRUE(log_.Contains(LogError,
                            "Cannot open Vulkan device because no suitable device is available. Please make sure you "
                            "meet the minimum system requirements."));
  const Handle opened = Instance().OpenDevice(GraphicsRequirements(), nullptr);
  EXPECT_NE(opened.Id(), 0u);
  ASSERT_NE(Instance().Device(opened), nullptr);
  match.name = name;
  const Handle byName = Instance().OpenDevice(GraphicsRequirements(), &match);
  EXPECT_NE(byName.Id(), 0u);
  // Each successful OpenDevice call makes its own device, even on the same physical device.
  EXPECT_NE(Instance().Device(byName), Instance().Device(opened));
}

// Checks that WaitIdle blocks while another thread holds queue 0's lock.
TEST_F(DeviceOpenTest, WaitIdleWaitsForAQueueHeldElsewhere) {
  ASSERT_NE(OpenDevice(), nullptr);
  VulkanQueue* queue = Device().Queue(0);
  std::atomic<bool> held{false}, release{false}, waited{false};
  std::thread holder([&] {
    // The lock is held until release is set, so the waiter starts while the queue is busy.
    ScopedLock lock(queue->Lock());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  std::thread waiter([&] {
    Device().WaitIdle();
    waited = true;
  });
  // 50 ms gives the waiter time to reach WaitIdle; had it not blocked, waited would already be
  // true.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(waited);
  // Letting the holder go must let WaitIdle finish, so both joins return and waited ends true.
  release = true;
  holder.join();
  waiter.join();
  EXPECT_TRUE(waited);
}

}  // namespace
}  // namespace vorn
