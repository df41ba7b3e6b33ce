// The pipeline cache file: first run, save and reload, and files that belong to another device or
// are not cache files at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/File.h"
#include "tests/support/TestShaders.h"
#include "tests/support/VulkanFixture.h"
#include "vulkan/VulkanPipeline.h"
#include "vulkan/VulkanPipelineBuilder.h"
#include "vulkan/VulkanPipelineCache.h"
#include "vulkan/VulkanRenderPass.h"
#include "vulkan/VulkanShaderModule.h"

namespace vorn {
namespace {

// Builds a fake cache file: the four header words, then the UUID in bytes 16 to 31, then `payload`
// bytes of 0x5A. Four 32-bit words (16 bytes) plus a 16-byte VK_UUID_SIZE give the 32-byte header
// that Vulkan's header version one uses. The first word is the claimed header length and is
// written as given, so a caller can make it disagree with the real size.
std::vector<uint8_t> Header(uint32_t headerSize, uint32_t version, uint32_t vendor, uint32_t device,
                            const std::array<uint8_t, VK_UUID_SIZE>& uuid, size_t payload) {
  std::vector<uint8_t> data(32 + payload, 0x5A);
  const uint32_t words[4] = {headerSize, version, vendor, device};
  std::memcpy(data.data(), words, sizeof(words));  // little-endian on every target we build for
  std::memcpy(data.data() + 16, uuid.data(), VK_UUID_SIZE);
  return data;
}

TEST(PipelineCacheHeaderTest, AcceptsOnlyThisDevicesHeader) {
  vk::PhysicalDeviceProperties properties;
  properties.vendorID = 0x10005;
  properties.deviceID = 7;
  for (uint8_t i = 0; i < VK_UUID_SIZE; ++i) properties.pipelineCacheUUID[i] = i;
  std::array<uint8_t, VK_UUID_SIZE> uuid;
  for (uint8_t i = 0; i < VK_UUID_SIZE; ++i) uuid[i] = i;
  std::array<uint8_t, VK_UUID_SIZE> otherUuid = uuid;
  // Flips one bit in the last byte only, so the case matches only if every byte of the UUID is
  // compared.
  otherUuid[15] ^= 1;
  // Header alone is 32 bytes; dropping one leaves 31, one byte short of a full header.
  std::vector<uint8_t> truncated = Header(32, 1, 0x10005, 7, uuid, 0);
  truncated.pop_back();
  // The cases below change one header field at a time. A claimed length of 200 runs past the 132
  // bytes present, and 16 is less than the 32 the header itself fills. Every other field keeps the
  // device's values.
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    bool matches;
  } cases[] = {
      {"this device", Header(32, 1, 0x10005, 7, uuid, 100), true},
      {"header only", Header(32, 1, 0x10005, 7, uuid, 0), true},
      {"empty", {}, false},
      {"shorter than a header", truncated, false},
      {"header length past the end", Header(200, 1, 0x10005, 7, uuid, 100), false},
      {"header length too small", Header(16, 1, 0x10005, 7, uuid, 100), false},
      {"unknown header version", Header(32, 2, 0x10005, 7, uuid, 100), false},
      {"other vendor", Header(32, 1, 0x10DE, 7, uuid, 100), false},
      {"other device", Header(32, 1, 0x10005, 8, uuid, 100), false},
      {"other driver build", Header(32, 1, 0x10005, 7, otherUuid, 100), false},
  };
  // Streaming `c.what` names the failing case in the message, because every case runs through the
  // same line.
  for (const Case& c : cases) EXPECT_EQ(VulkanPipelineCache::HeaderMatches(c.data, properties), c.matches) << c.what;
}

TEST(PipelineCachePathTest, LivesInThePerUserDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied into a string because a later setenv may overwrite the storage that getenv returned.
  const std::string previous = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/tmp/kavrin-data", 1);
  ApplicationIdentity identity;
  identity.organisation = "vavaro";
  identity.applicationName = "Kavrin";
  // The path is the data home, then organisation, then application name, then the file name,
  // joined with slashes.
  EXPECT_EQ(VulkanPipelineCache::DefaultPath(identity), "/tmp/kavrin-data/vavaro/Kavrin/PipelineCache.bin");
  // Restores or removes the variable so later tests in the process see the environment as it was.
  if (saved)
    setenv("XDG_DATA_HOME", previous.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

class PipelineCacheTest : public VulkanFixture {
 protected:
  void SetUp() override {
    VulkanFixture::SetUp();
    // The process id in the folder name keeps test processes that run at once from sharing a cache
    // file. The trailing slash lets `path_` be built by appending.
    folder_ = File::Join(File::GetSpecialLocation(File::SpecialLocation::TemporaryDirectory),
                         "kavrin-pipeline-cache-" + std::to_string(getpid()) + "/");
    ASSERT_TRUE(File::Create(folder_));
    path_ = folder_ + "PipelineCache.bin";
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    File::DeleteFile(path_);
    rmdir(folder_.c_str());
    VulkanFixture::TearDown();
  }
  // Builds one pipeline through the cache so the driver has something to store.
  void BuildPipeline(const VulkanPipelineCache& cache) {
    auto vertex = VulkanShaderModule::Create(Device(), TestShaders::FullScreenVertex());
    auto fragment = VulkanShaderModule::Create(Device(), TestShaders::ConstantFragment());
    RenderPassDescription description;
    description.colour = {
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear}};
    auto renderPass = VulkanRenderPass::Create(Device(), description);
    // An ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(vertex && fragment && renderPass);
    VulkanPipelineBuilder builder(Device());
    builder.AddShaderStage(vk::ShaderStageFlagBits::eVertex, *vertex);
    builder.AddShaderStage(vk::ShaderStageFlagBits::eFragment, *fragment);
    // Default state with one blend attachment, matching the pass's single colour attachment.
    builder.SetRenderState(RenderState(), 1);
    // Passing the cache makes the driver record this pipeline in it, so the later Save has data to
    // write.
    EXPECT_NE(builder.Create(*renderPass, &cache), nullptr);
  }
  std::string folder_, path_;
};

TEST_F(PipelineCacheTest, FirstRunSavesAndTheNextRunLoads) {
  // Removing the file forces the missing-file branch, which the exact three-line log below
  // expects.
  File::DeleteFile(path_);
  log_.Clear();
  auto cache = VulkanPipelineCache::Create(Device(), path_);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(log_.LevelledLines(),
            (std::vector<std::string>{"INFO: Creating VulkanPipelineCache for file '" + path_ + "'.",
                                      "WARN:   Cache file doesn't exist, no information will be loaded. (This is "
                                      "expected on first run or driver/gpu change)",
                                      "INFO:   VulkanPipelineCache creation successful."}));
  BuildPipeline(*cache);
  // Save writes the driver's current cache data to `path_`.
  ASSERT_TRUE(cache->Save());
  std::optional<std::vector<uint8_t>> saved = File::ReadAll(path_);
  ASSERT_TRUE(saved.has_value());
  // The saved file must carry this device's header, or the next Create would reject it.
  EXPECT_TRUE(VulkanPipelineCache::HeaderMatches(*saved, Device().Physical().properties));
  // The byte count logged by Save must equal the file's size on disk.
  EXPECT_TRUE(log_.Contains(LogInfo, "Successfully saved " + std::to_string(saved->size()) + " bytes of cached data."));
  // Destroys the first cache before reloading, so the second one can only hold what came from the
  // file.
  cache.reset();

  log_.Clear();
  auto reloaded = VulkanPipelineCache::Create(Device(), path_);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(log_.Errors().empty());
  // Two info lines and no warning: the creation line and the success line, without the
  // missing-file or mismatch branches.
  EXPECT_EQ(log_.Count(LogInfo), 2u);
  EXPECT_EQ(log_.Count(LogWarning), 0u);  // the file was taken
  auto [result, data] = Device().Handle().getPipelineCacheData(reloaded->Handle());
  ASSERT_EQ(result, vk::Result::eSuccess);
  // The driver reports as much data as the file held, which shows the file's contents were loaded.
  EXPECT_EQ(data.size(), saved->size());
}

TEST_F(PipelineCacheTest, CorruptOrForeignFilesAreIgnored) {
  const vk::PhysicalDeviceProperties& properties = Device().Physical().properties;
  std::array<uint8_t, VK_UUID_SIZE> foreignUuid;
  std::memcpy(foreignUuid.data(), properties.pipelineCacheUUID.data(), VK_UUID_SIZE);
  // XOR with 0xFF changes every bit of the first UUID byte. Vendor and device still match, so only
  // the UUID check can reject this file.
  foreignUuid[0] ^= 0xFF;
  std::vector<uint8_t> garbage(4096);
  // Patterned bytes across all 4096, with no header written on purpose.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  // Four bad files: patterned bytes, a foreign UUID, a header length of 0xFFFFFFFF in a 96-byte
  // file, and three bytes, which are shorter than any header.
  const std::vector<uint8_t> files[] = {
      garbage,
      Header(32, 1, properties.vendorID, properties.deviceID, foreignUuid, 4096),
      Header(0xFFFFFFFF, 1, properties.vendorID, properties.deviceID, {}, 64),
      {1, 2, 3},
  };
  for (const std::vector<uint8_t>& file : files) {
    // Each file overwrites the one before, so every Create sees only the current file.
    ASSERT_TRUE(File::WriteAll(path_, file.data(), file.size()));
    log_.Clear();
    auto cache = VulkanPipelineCache::Create(Device(), path_);
    // A rejected file still yields a working, empty cache rather than a failure.
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(log_.Contains(LogWarning,
                              "Cache file doesn't match this device, no information will be loaded. (This is "
                              "expected after a driver/gpu change)"));
    auto [result, data] = Device().Handle().getPipelineCacheData(cache->Handle());
    ASSERT_EQ(result, vk::Result::eSuccess);
    EXPECT_LT(data.size(), 64u);  // a bare header: nothing of the file was taken
    // The empty cache must still serve pipeline creation.
    BuildPipeline(*cache);
  }
}

}  // namespace
}  // namespace vorn
