// The three buffer kinds: sizes, the allocation limit, host access and a copy round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanHardwareBuffer.h"
#include "vulkan/VulkanSoftwareBuffer.h"
#include "vulkan/VulkanStagingBuffer.h"

namespace vorn {
namespace {

class BufferTest : public VulkanFixture {};

// The device's limits are faked on its record before it is opened.
class LimitedBufferTest : public VulkanFixture {
 protected:
  // Leaving the device closed at setup lets each test edit the physical-device record through Open
  // before OpenDevice reads it.
  LimitedBufferTest() { openOnSetUp_ = false; }
  void Open(vk::DeviceSize maxAllocation, bool dropHostCached = false) {
    ASSERT_NE(CreateInstance(), nullptr);
    VulkanPhysicalDevice& physical = Instance().MutablePhysicalDevices().front();
    physical.maintenance3.maxMemoryAllocationSize = maxAllocation;
    // Only the eHostCached bit is cleared, and only on the first memoryTypeCount entries, so every
    // other property of each memory type stays as the driver reported it.
    if (dropHostCached)
      for (uint32_t i = 0; i < physical.memoryProperties.memoryTypeCount; ++i)
        physical.memoryProperties.memoryTypes[i].propertyFlags &= ~vk::MemoryPropertyFlagBits::eHostCached;
    ASSERT_NE(OpenDevice(), nullptr);
  }
};

TEST_F(BufferTest, StagingBuffersAreNeverSmallerThanTheAtom) {
  // Requests below the non-coherent atom are raised to it, and larger ones are kept as asked. With
  // an atom of 64, the requests 1, 63, 64, 65 and 1000 give sizes 64, 64, 64, 65 and 1000, because
  // no rounding up to a multiple of the atom takes place.
  const uint64_t atom = Device().Physical().properties.limits.nonCoherentAtomSize;
  for (uint64_t requested : {uint64_t{1}, atom - 1, atom, atom + 1, uint64_t{1000}}) {
    auto buffer = VulkanStagingBuffer::Create(Device(), requested);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Size(), std::max(requested, atom)) << requested;
    EXPECT_NE(buffer->Mapped(), nullptr);
  }
}

TEST_F(BufferTest, EmptyHardwareBufferIsRefusedBeforeVulkanSeesIt) {
  // A buffer of no bytes is invalid to create; the referee would flag the attempt.
  EXPECT_EQ(VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eVertexBuffer, 0), nullptr);
  // The refusal logs exactly one error.
  EXPECT_EQ(log_.Errors().size(), 1u);
  EXPECT_TRUE(log_.Contains(LogError, "Failed creating new hardware buffer, error: ErrorInitializationFailed"));
}

TEST_F(BufferTest, SoftwareBufferIsOneMappedMebibyte) {
  auto buffer = VulkanSoftwareBuffer::Create(Device());
  ASSERT_NE(buffer, nullptr);
  // 1048576 bytes is 2^20. Flush with VK_WHOLE_SIZE covers from offset 0 to the end of the
  // mapping, after every byte has been written.
  EXPECT_EQ(buffer->Size(), 1048576u);
  ASSERT_NE(buffer->Mapped(), nullptr);
  std::memset(buffer->Mapped(), 0xAB, buffer->Size());
  EXPECT_TRUE(buffer->Flush(0, VK_WHOLE_SIZE));
}

TEST_F(BufferTest, CopiesRoundTripThroughADeviceBuffer) {
  // 196625 bytes is three 65536-byte blocks plus 17, so the copy ends on an odd size.
  constexpr uint64_t kSize = 3 * 65536 + 17;
  auto source = VulkanStagingBuffer::Create(Device(), kSize);
  auto target = VulkanStagingBuffer::Create(Device(), kSize);
  auto device = VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eTransferSrc, kSize);
  ASSERT_TRUE(source && target && device);
  auto* bytes = static_cast<uint8_t*>(source->Mapped());
  // The i / 251 term shifts the byte pattern so it does not repeat every 256 bytes. A copy landing
  // at a wrong offset therefore would not compare equal.
  for (uint64_t i = 0; i < kSize; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  ASSERT_TRUE(source->Flush(0, kSize));
  // Zeroing and flushing the target first means a copy that never ran cannot leave matching bytes
  // behind.
  std::memset(target->Mapped(), 0, kSize);
  ASSERT_TRUE(target->Flush(0, kSize));
  ASSERT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
    const vk::BufferCopy region(0, 0, kSize);
    commands.copyBuffer(source->Handle(), device->Handle(), 1, &region);
    // The second copy reads what the first wrote into the device buffer. This barrier orders that
    // write before that read.
    const vk::MemoryBarrier barrier(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eTransferRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eTransfer, {}, 1,
                             &barrier, 0, nullptr, 0, nullptr);
    commands.copyBuffer(device->Handle(), target->Handle(), 1, &region);
    // Makes the transfer writes available to host reads. Invalidate then refreshes the mapped view
    // before memcmp compares it.
    const vk::MemoryBarrier toHost(vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eHostRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, 1, &toHost, 0,
                             nullptr, 0, nullptr);
  }));
  ASSERT_TRUE(target->Invalidate(0, kSize));
  EXPECT_EQ(std::memcmp(source->Mapped(), target->Mapped(), kSize), 0);
}

// A size equal to the limit is accepted, and one byte more is refused. The software buffer's fixed
// 1048576 bytes fits exactly, so only the two oversized calls log errors.
TEST_F(LimitedBufferTest, SizeLimitExactlyAndOneByteOver) {
  constexpr uint64_t kLimit = 1048576;
  Open(kLimit);
  EXPECT_NE(VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eVertexBuffer, kLimit), nullptr);
  EXPECT_NE(VulkanStagingBuffer::Create(Device(), kLimit), nullptr);
  EXPECT_NE(VulkanSoftwareBuffer::Create(Device()), nullptr);
  EXPECT_EQ(VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eVertexBuffer, kLimit + 1), nullptr);
  EXPECT_EQ(VulkanStagingBuffer::Create(Device(), kLimit + 1), nullptr);
  EXPECT_EQ(log_.Errors().size(), 2u);
  EXPECT_TRUE(log_.Contains(
      LogError, "Cannot allocate VulkanHardwareBuffer at size 1048577. Maximum supported size is 1048576."));
  EXPECT_TRUE(log_.Contains(LogError,
                            "Cannot allocate VulkanStagingBuffer at size 1048577. Maximum supported size is 1048576."));
}

TEST_F(LimitedBufferTest, SoftwareBufferChecksItsFixedSize) {
  // One byte below the software buffer's fixed size.
  Open(1048575);
  EXPECT_EQ(VulkanSoftwareBuffer::Create(Device()), nullptr);
  EXPECT_TRUE(log_.Contains(
      LogError, "Cannot allocate VulkanSoftwareBuffer at size 1048576. Maximum supported size is 1048575."));
}

TEST_F(LimitedBufferTest, StagingChecksTheEnlargedSizeButReportsTheRequestedOne) {
  Open(32);  // below the atom, so even one byte is too large once enlarged
  EXPECT_EQ(VulkanStagingBuffer::Create(Device(), 1), nullptr);
  // The check uses the size after it is raised to the atom, but the message reports the 1 byte
  // that was asked for.
  EXPECT_TRUE(log_.Contains(LogError, "Cannot allocate VulkanStagingBuffer at size 1. Maximum supported size is 32."));
}

TEST_F(LimitedBufferTest, HostBuffersNeedCachedMemory) {
  // A 2 GiB limit (2 << 30) leaves the missing cached memory as the only reason for refusal. The
  // device-local hardware buffer is still created.
  Open(2ull << 30, true);
  EXPECT_EQ(VulkanStagingBuffer::Create(Device(), 64), nullptr);
  EXPECT_EQ(VulkanSoftwareBuffer::Create(Device()), nullptr);
  EXPECT_NE(VulkanHardwareBuffer::Create(Device(), vk::BufferUsageFlagBits::eIndexBuffer, 64), nullptr);
  EXPECT_TRUE(log_.Contains(LogError, "Failed creating new staging buffer, error: ErrorFeatureNotPresent"));
  EXPECT_TRUE(log_.Contains(LogError, "Failed creating new VulkanSoftwareBuffer, error: ErrorFeatureNotPresent"));
}

}  // namespace
}  // namespace vorn
