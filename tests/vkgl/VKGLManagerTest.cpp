// The interop manager and its shared resources: creation checks and the chosen strategy, leases by
// size, descriptor ownership, OpenGL errors raised by others, trimming, and the reuse chain's rules.
#include <GL/glew.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/managers/ImageManager.h"
#include "engine/managers/SyncManager.h"
#include "tests/vkgl/InteropFixture.h"
#include "vkgl/SharedHandle.h"
#include "vulkan/VulkanDevice.h"
#include "vulkan/VulkanExportable.h"
#include "vulkan/VulkanImage.h"

namespace vorn::test {
namespace {

size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

class VKGLManagerTest : public InteropFixture {};

TEST_F(VKGLManagerTest, ChoosesTheCPUStrategyWhereTheDriversShareNoSemaphores) {
  const VKGLSupport support = VKGLSupport::Query(*engine_->Device());
  ASSERT_TRUE(support.SharesMemory());
  // lavapipe and llvmpipe export and import memory, but no semaphores.
  EXPECT_FALSE(support.SharesSemaphores());
  EXPECT_EQ(manager_->Sync().GetKind(), VKGLSync::Kind::CPU);
  EXPECT_TRUE(log_.Contains(LogInfo, "Creating VKGLManager."));
  EXPECT_TRUE(log_.ContainsText(LogInfo, "VKGLManager synchronises Vulkan and OpenGL on the CPU"));
  EXPECT_TRUE(log_.Contains(LogInfo, "VKGLManager creation succeeded."));
}

TEST_F(VKGLManagerTest, CreationNeedsSharedMemoryAndPicksTheStrategyFromSemaphores) {
  const VKGLSupport all{true, true, true, true, true, true, true};
  struct Case {
    const char* name;
    bool VKGLSupport::*missing;
    bool created;
    VKGLSync::Kind kind;
  };
  const Case cases[] = {
      {"VK_KHR_external_memory_fd", &VKGLSupport::vulkanMemory, false, VKGLSync::Kind::CPU},
      {"GL_EXT_memory_object", &VKGLSupport::glMemoryObject, false, VKGLSync::Kind::CPU},
      {"GL_EXT_memory_object_fd", &VKGLSupport::glMemoryObjectFd, false, VKGLSync::Kind::CPU},
      {"VK_KHR_external_semaphore_fd", &VKGLSupport::vulkanSemaphore, true, VKGLSync::Kind::CPU},
      {"VK_KHR_external_fence_fd", &VKGLSupport::vulkanFence, true, VKGLSync::Kind::CPU},
      {"GL_EXT_semaphore", &VKGLSupport::glSemaphore, true, VKGLSync::Kind::CPU},
      {"GL_EXT_semaphore_fd", &VKGLSupport::glSemaphoreFd, true, VKGLSync::Kind::CPU},
      {"nothing", nullptr, true, VKGLSync::Kind::Semaphores},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("missing ") + c.name);
    log_.Clear();
    VKGLSupport support = all;
    if (c.missing) support.*c.missing = false;
    std::unique_ptr<VKGLManager> manager = VKGLManager::Create(*engine_, support);
    ASSERT_EQ(manager != nullptr, c.created);
    if (!c.created) {
      EXPECT_EQ(log_.Errors(), std::vector<std::string>{
                                   "Creation failed. Vulkan / OpenGL interop is not supported by this driver/gpu."});
      // Logged at the outer level, like the success line.
      for (const LoggedLine& line : log_.Entries())
        if (line.level == LogError) {
          EXPECT_EQ(line.depth, log_.Entries().front().depth);
        }
      continue;
    }
    EXPECT_EQ(manager->Sync().GetKind(), c.kind);
    EXPECT_TRUE(manager->GetPassthroughProgram().IsValid());
    EXPECT_EQ(log_.Count(LogInfo), 3u) << "creating, the strategy, succeeded";
  }
}

TEST_F(VKGLManagerTest, LeasesBySizeAndHandsTheReleaseLinkToTheNextTaker) {
  VKGLImageLease a = manager_->AcquireImage(8, 4);
  VKGLImageLease b = manager_->AcquireImage(8, 4);
  ASSERT_TRUE(a.image && b.image);
  // Two takers of one size without a release in between get two slots, with nothing to wait for.
  EXPECT_NE(a.image, b.image);
  EXPECT_FALSE(a.wait);
  const VKGLReuseLink released = manager_->ReleaseImage(a.image, a.wait);
  ASSERT_TRUE(released);
  EXPECT_TRUE(released->semaphore.IsValid());
  VKGLImageLease again = manager_->AcquireImage(8, 4);
  EXPECT_EQ(again.image, a.image);
  EXPECT_EQ(again.wait, released);
  // A new size makes a new slot although another one is free.
  manager_->ReleaseImage(b.image, b.wait);
  VKGLImageLease other = manager_->AcquireImage(4, 8);
  ASSERT_TRUE(other.image);
  EXPECT_NE(other.image, b.image);
  EXPECT_EQ(manager_->ImageSlotCount(), 3u);
  EXPECT_EQ(manager_->ImagesCreated(), 3u);
  // Something no slot holds.
  EXPECT_EQ(manager_->ReleaseImage(reinterpret_cast<const VKGLImage*>(&released), nullptr), nullptr);
  EXPECT_EQ(manager_->ReleaseFBO(nullptr, nullptr), nullptr);

  // A framebuffer's image is read after its pass, up to the frame's end: released, it is not leased again
  // in that frame, only in the next.
  VKGLFBOLease framebuffer = manager_->AcquireFBO(8, 4);
  ASSERT_TRUE(framebuffer.framebuffer);
  const VKGLReuseLink framebufferLink = manager_->ReleaseFBO(framebuffer.framebuffer, framebuffer.wait);
  ASSERT_TRUE(framebufferLink);
  EXPECT_TRUE(framebufferLink->atFrameEnd);
  VKGLFBOLease sameFrame = manager_->AcquireFBO(8, 4);
  EXPECT_NE(sameFrame.framebuffer, framebuffer.framebuffer);
  manager_->ReleaseFBO(sameFrame.framebuffer, sameFrame.wait);
  engine_->Bins().Timeline().BeginFrame(engine_->Bins().Timeline().Current() + 1, 0);
  VKGLFBOLease nextFrame = manager_->AcquireFBO(8, 4);
  EXPECT_EQ(nextFrame.framebuffer, framebuffer.framebuffer);
  EXPECT_EQ(nextFrame.wait, framebufferLink);
  EXPECT_EQ(manager_->FBOSlotCount(), 2u);
  EXPECT_EQ(manager_->ImagesCreated(), 5u);
}

TEST_F(VKGLManagerTest, SharedImagesAndFramebuffersHaveTheSizeAskedForOnBothSides) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {333, 257}};
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    VKGLFBOLease lease = manager_->AcquireFBO(width, height);
    ASSERT_NE(lease.framebuffer, nullptr);
    const VKGLImage& image = lease.framebuffer->Image();
    const VulkanImage* vulkan = engine_->Images().GetImage(image.Image());
    ASSERT_NE(vulkan, nullptr);
    EXPECT_EQ(vulkan->Description().width, width);
    EXPECT_EQ(vulkan->Description().Height(), height);
    EXPECT_EQ(vulkan->Description().format, uint32_t{VK_FORMAT_R8G8B8A8_UNORM});
    GLint glWidth = 0, glHeight = 0, depthWidth = 0;
    glBindTexture(GL_TEXTURE_2D, image.Texture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &glWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &glHeight);
    glBindTexture(GL_TEXTURE_2D, lease.framebuffer->DepthTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &depthWidth);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glWidth, GLint(width));
    EXPECT_EQ(glHeight, GLint(height));
    EXPECT_EQ(depthWidth, GLint(width));
    glBindFramebuffer(GL_FRAMEBUFFER, lease.framebuffer->Framebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  EXPECT_EQ(VKGLFBO::Create(nullptr), nullptr);
  EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(VKGLManagerTest, ErrorsOthersLeftPendingAreNotBlamedOnTheImport) {
  // A plugin may leave more than one error; the state guard reads only the first.
  glEnable(0x1234);
  glBindTexture(GL_TEXTURE_2D, 0xFFFFFF);
  VKGLFBOLease lease = manager_->AcquireFBO(32, 32);
  EXPECT_NE(lease.framebuffer, nullptr);
  EXPECT_EQ(log_.Count(LogWarning), 0u) << ::testing::PrintToString(log_.Messages(LogWarning));
  EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(VKGLManagerTest, NoDescriptorLeaksOverAThousandAcquisitionsOfNewSizes) {
  manager_->SetUnusedLifetime(0);
  // The drivers open a few descriptors of their own on first use: count from after one round, with one
  // image in the pool (the last one released stays until the next acquisition trims it).
  VKGLImageLease warm = manager_->AcquireImage(4, 4);
  manager_->ReleaseImage(warm.image, warm.wait);
  manager_->ReleaseImage(manager_->AcquireImage(5, 5).image, nullptr);
  engine_->Bins().CollectAll();
  const size_t before = OpenDescriptors();
  for (uint32_t i = 0; i < 1000; ++i) {
    VKGLImageLease lease = manager_->AcquireImage(1 + i, 1 + i % 7);
    ASSERT_NE(lease.image, nullptr) << i;
    manager_->ReleaseImage(lease.image, lease.wait);
    // The Vulkan side goes by deferred destruction, at the engine's collection.
    if (i % 50 == 49) engine_->Bins().CollectAll();
  }
  // Trims the last one (a new size).
  VKGLImageLease last = manager_->AcquireImage(2000, 1);
  manager_->ReleaseImage(last.image, last.wait);
  engine_->Bins().CollectAll();
  EXPECT_EQ(manager_->ImagesCreated(), 1003u);
  EXPECT_EQ(manager_->ImageSlotCount(), 1u);
  // One pooled image then and now: a thousand images came and went without leaving a descriptor.
  EXPECT_EQ(OpenDescriptors(), before);
  manager_.reset();
  engine_->Bins().CollectAll();
  EXPECT_LE(OpenDescriptors(), before);
}

TEST_F(VKGLManagerTest, AnExportedDescriptorNotImportedIsClosedByItsHandle) {
  ImageDescription description;
  description.width = 16;
  description.height = 16;
  description.format = VK_FORMAT_R8G8B8A8_UNORM;
  std::unique_ptr<VulkanImage> image = VulkanExportable::CreateImage(*engine_->Device(), description);
  ASSERT_NE(image, nullptr);
  const size_t before = OpenDescriptors();
  {
    // What every failure between export and a successful import leaves behind.
    SharedHandle handle;
    std::string error;
    ASSERT_TRUE(SharedHandles::ExportMemory(*engine_->Device(), image->Memory(), handle, error)) << error;
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(VKGLManagerTest, TrimsOnlyFreeSlotsPastTheirLifetime) {
  VKGLImageLease held = manager_->AcquireImage(8, 8);
  VKGLImageLease freed = manager_->AcquireImage(8, 8);
  manager_->ReleaseImage(freed.image, freed.wait);
  // Within the default lifetime the free slot stays.
  manager_->ReleaseImage(manager_->AcquireImage(4, 4).image, nullptr);
  EXPECT_EQ(manager_->ImageSlotCount(), 3u);
  manager_->SetUnusedLifetime(0);
  VKGLImageLease next = manager_->AcquireImage(2, 2);
  ASSERT_NE(next.image, nullptr);
  // The held slot stays, the two free ones went; the new one is in use.
  EXPECT_EQ(manager_->ImageSlotCount(), 2u);
  EXPECT_EQ(manager_->PooledBytes(), 8u * 8u * 4u + 2u * 2u * 4u);
  EXPECT_NE(manager_->ReleaseImage(held.image, held.wait), nullptr);
}

// An image whose texture other code deleted is never leased again: the next taker of its size gets a new one,
// and the old one goes at that acquisition without deleting the texture name, which OpenGL may already
// have handed out again (here to the new image).
TEST_F(VKGLManagerTest, ADiscardedImageIsReplacedAndItsDeletedTextureNameIsLeftAlone) {
  VKGLImageLease first = manager_->AcquireImage(8, 8);
  ASSERT_NE(first.image, nullptr);
  manager_->ReleaseImage(first.image, first.wait);
  const GLuint deleted = first.image->Texture();
  glDeleteTextures(1, &deleted);
  first.image->DisownTexture();
  manager_->DiscardImage(first.image);

  VKGLImageLease second = manager_->AcquireImage(8, 8);
  ASSERT_NE(second.image, nullptr);
  // A new image (the old one's memory may be reused for it, so its address tells nothing).
  EXPECT_EQ(manager_->ImagesCreated(), 2u);
  // Gone at once although its lifetime has not passed.
  EXPECT_EQ(manager_->ImageSlotCount(), 1u);
  EXPECT_EQ(glIsTexture(second.image->Texture()), GL_TRUE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Something no slot holds changes nothing.
  manager_->DiscardImage(nullptr);
  manager_->ReleaseImage(second.image, second.wait);
  EXPECT_EQ(manager_->AcquireImage(8, 8).image, second.image);
}

// The reuse chain: which semaphores a taker waits on.
TEST_F(VKGLManagerTest, ATakerWaitsOnTheNewestCommittedLinkOnce) {
  std::vector<SemaphoreHandle> semaphores;
  for (int i = 0; i < 4; ++i) semaphores.push_back(engine_->Sync().CreateSemaphore());
  auto link = [&](size_t id, VKGLReuseLink before, bool committed) {
    auto made = std::make_shared<VKGLReuse>();
    made->semaphore = semaphores[id];
    made->before = std::move(before);
    made->committed = committed;
    return made;
  };
  struct Case {
    const char* name;
    std::function<VKGLReuseLink()> chain;
    std::vector<size_t> waits;
  };
  const Case cases[] = {
      {"nothing to wait for", [] { return VKGLReuseLink(); }, {}},
      {"committed", [&] { return link(1, nullptr, true); }, {1}},
      {"culled pass passed over", [&] { return link(2, link(1, nullptr, true), false); }, {1}},
      {"two culled passes passed over", [&] { return link(3, link(2, link(1, nullptr, true), false), false); }, {1}},
      {"committed hides older", [&] { return link(2, link(1, nullptr, true), true); }, {2}},
      {"nothing ever committed", [&] { return link(2, link(1, nullptr, false), false); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VKGLReuseLink chain = c.chain();
    std::vector<SemaphoreHandle> waits;
    VKGLManager::CollectWaits(chain, waits);
    std::vector<size_t> ids;
    for (const SemaphoreHandle& wait : waits)
      for (size_t id = 0; id < semaphores.size(); ++id)
        if (wait == semaphores[id]) ids.push_back(id);
    EXPECT_EQ(ids, c.waits);
    // A binary semaphore is waited on once: a second look finds nothing.
    waits.clear();
    VKGLManager::CollectWaits(chain, waits);
    EXPECT_TRUE(waits.empty());
  }
}

// A reuse link's semaphore is signalled again by a later link only once that is allowed: at once when it was
// never signalled, after the waiting frame has finished when it was waited on, and never when it was
// signalled and nobody waited.
TEST_F(VKGLManagerTest, ALinksSemaphoreIsUsedAgainOnlyWhenItCanBeSignalledAgain) {
  FrameTimeline& timeline = engine_->Bins().Timeline();
  uint64_t frame = timeline.Current();
  auto nextFrame = [&](uint64_t completed) { timeline.BeginFrame(++frame, completed); };
  // A lease taken and given back: the link its release makes.
  auto cycle = [&] {
    VKGLImageLease lease = manager_->AcquireImage(8, 4);
    return manager_->ReleaseImage(lease.image, std::move(lease.wait));
  };
  struct Case {
    const char* name;
    bool committed;
    bool waited;
    bool backBeforeTheWaitingFrameEnds;
    bool backAfterIt;
  };
  const Case cases[] = {
      {"never signalled", false, false, true, true},
      {"waited on", true, true, false, true},
      {"signalled, never waited on", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nextFrame(frame);
    VKGLReuseLink link = cycle();
    ASSERT_TRUE(link && link->semaphore.IsValid());
    const SemaphoreHandle semaphore = link->semaphore;
    link->committed = c.committed;
    std::vector<VKGLReuseLink> consumed;
    if (c.waited) {
      std::vector<SemaphoreHandle> waits;
      VKGLManager::CollectWaits(link, waits, &consumed);
      ASSERT_EQ(waits, std::vector<SemaphoreHandle>{semaphore});
      manager_->WaitsSubmitted(consumed);
    }
    const uint64_t waitingFrame = frame;
    // The slot's next taker lets the link go in a later frame, while the waiting frame still runs.
    nextFrame(waitingFrame - 1);
    link.reset();
    VKGLImageLease lease = manager_->AcquireImage(8, 4);
    lease.wait.reset();
    VKGLReuseLink during = manager_->ReleaseImage(lease.image, nullptr);
    EXPECT_EQ(during->semaphore == semaphore, c.backBeforeTheWaitingFrameEnds);
    during.reset();
    nextFrame(waitingFrame);
    const VKGLReuseLink after = cycle();
    EXPECT_EQ(after->semaphore == semaphore, c.backAfterIt);
  }
}

}  // namespace
}  // namespace vorn::test
