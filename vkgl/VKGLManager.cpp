// The interop manager: creation checks, the pools with their reuse chains and trimming.
#include "vkgl/VKGLManager.h"

#include "engine/managers/SyncManager.h"
#include "engine/shaders/ShaderManager.h"
#include "framework/engine/GraphicsEngine.h"
#include "platform/Log.h"
#include "threading/ProgramClock.h"
#include "vulkan/VulkanDevice.h"

namespace vorn {

namespace {

// Vulkan's clip space points y down, so row 0 of the input lands at the bottom of the target: the copy
// turns Vulkan's top-down rows into OpenGL's bottom-up ones (and back).
constexpr const char* kPassthroughVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable
layout(location = 0) out vec2 vUV1;
const vec2 kPositions[6] = vec2[](vec2(-1.0, 1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                  vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(1.0, -1.0));
const vec2 kUVs[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                            vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
void main() {
  gl_Position = vec4(kPositions[gl_VertexIndex], 0.0, 1.0);
  vUV1 = kUVs[gl_VertexIndex];
}
)";

// The same quad with its y positions mirrored: UV row 0 goes to clip y −1, the top in Vulkan, so
// this copy keeps the row order.
constexpr const char* kStraightVertex = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable
layout(location = 0) out vec2 vUV1;
const vec2 kPositions[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0),
                                  vec2(-1.0, 1.0), vec2(1.0, -1.0), vec2(1.0, 1.0));
const vec2 kUVs[6] = vec2[](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                            vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));
void main() {
  gl_Position = vec4(kPositions[gl_VertexIndex], 0.0, 1.0);
  vUV1 = kUVs[gl_VertexIndex];
}
)";

// Shared by both copy programs; it samples set 0, binding 0.
constexpr const char* kPassthroughFragment = R"(#version 450
#extension GL_ARB_separate_shader_objects : enable
layout(location = 0) in vec2 vUV1;
layout(set = 0, binding = 0) uniform sampler2D inputSampler;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(inputSampler, vUV1); }
)";

// Overloads that let the pool templates measure both resource kinds; a framebuffer counts only its
// colour image, so its depth texture is left out of the byte totals.
uint32_t WidthOf(const VKGLImage& image) { return image.Width(); }
uint32_t HeightOf(const VKGLImage& image) { return image.Height(); }
uint32_t WidthOf(const VKGLFBO& framebuffer) { return framebuffer.Image().Width(); }
uint32_t HeightOf(const VKGLFBO& framebuffer) { return framebuffer.Image().Height(); }
uint64_t BytesOf(const VKGLImage& image) { return image.Bytes(); }
uint64_t BytesOf(const VKGLFBO& framebuffer) { return framebuffer.Image().Bytes(); }

}  // namespace

// With no device the support stays default-constructed and is passed on unchanged.
std::unique_ptr<VKGLManager> VKGLManager::Create(GraphicsEngine& engine) {
  VKGLSupport support;
  if (VulkanDevice* device = engine.Device()) support = VKGLSupport::Query(*device);
  return Create(engine, support);
}

// A caller-supplied sync is used as given. Otherwise shared semaphores are chosen when the driver
// has them, and CPU sync when it does not. A manager exists only when memory is shared; without
// that, `manager` stays null and ends in the "not supported" error. A shader failure returns early
// after its own error line.
std::unique_ptr<VKGLManager> VKGLManager::Create(GraphicsEngine& engine, const VKGLSupport& support,
                                                 std::unique_ptr<VKGLSync> sync) {
  VORN_INFO("Creating VKGLManager.");
  std::unique_ptr<VKGLManager> manager;
  {
    LogScope scope;
    if (support.SharesMemory()) {
      if (!sync) {
        sync = support.SharesSemaphores() ? CreateSemaphoreSync(engine, CreateOpenGLSemaphoreCalls(engine))
                                          : CreateCPUSync(engine);
      }
      if (sync->GetKind() == VKGLSync::Kind::Semaphores) {
        VORN_INFO("VKGLManager synchronises Vulkan and OpenGL with shared semaphores.");
      } else {
        VORN_INFO(
            "VKGLManager synchronises Vulkan and OpenGL on the CPU: the drivers share no semaphores, so Vulkan's "
            "work is fenced and OpenGL's finished before the other side touches a shared image.");
      }
      manager.reset(new VKGLManager(engine, std::move(sync)));
      // The passthrough program is built eagerly, while the straight copy is built on first
      // request.
      manager->passthrough_ = engine.Shaders().CreateProgram(kPassthroughVertex, kPassthroughFragment);
      if (!manager->passthrough_.IsValid()) {
        VORN_ERROR("Failed loading Vulkan<->OpenGL passthrough shader.");
        return nullptr;
      }
    }
  }
  if (!manager) {
    VORN_ERROR("Creation failed. Vulkan / OpenGL interop is not supported by this driver/gpu.");
    return nullptr;
  }
  VORN_INFO("VKGLManager creation succeeded.");
  return manager;
}

VKGLManager::VKGLManager(GraphicsEngine& engine, std::unique_ptr<VKGLSync> sync)
    : engine_(engine), sync_(std::move(sync)) {}

VKGLManager::~VKGLManager() = default;

// Called with the pool's lock held. It returns the removed resources instead of destroying them,
// so their OpenGL deletions run after the lock is released.
template <typename Resource>
std::vector<std::unique_ptr<Resource>> VKGLManager::Trim(Pool<Resource>& pool) {
  std::vector<std::unique_ptr<Resource>> doomed;
  const int64_t now = ProgramClock::NowNs();
  const FrameTimeline& timeline = engine_.Bins().Timeline();
  std::erase_if(pool.slots, [&](Slot<Resource>& slot) {
    // A slot in use, or one whose last frame may still run on the GPU, stays whatever its age.
    if (slot.inUse || !timeline.IsFinished(slot.releasedFrame)) return false;
    // A free slot whose frame has finished goes at once if it was discarded, else only after
    // unusedLifetimeNs_; for example, with a 5 s lifetime, a slot released 6 s ago is trimmed and
    // one released 2 s ago is kept.
    if (!slot.discarded && now - slot.releasedNs < unusedLifetimeNs_) return false;
    doomed.push_back(std::move(slot.resource));
    return true;
  });
  return doomed;
}

// Trims first, then picks a free slot of the exact size. A slot already holding `content` comes
// first; with holdingOnly, nothing else is accepted. The chosen slot's reuse chain is moved into
// `wait`, and the caller must wait on it before writing.
template <typename Resource>
Resource* VKGLManager::Take(Pool<Resource>& pool, uint32_t width, uint32_t height, VKGLReuseLink& wait,
                            const ImageHandle& content, bool holdingOnly, bool& holdsContent) {
  std::vector<std::unique_ptr<Resource>> doomed;
  Resource* found = nullptr;
  holdsContent = false;
  {
    ScopedLock lock(pool.lock);
    doomed = Trim(pool);
    const uint64_t frame = engine_.Bins().Timeline().Current();
    auto available = [&](const Slot<Resource>& slot) {
      if (slot.inUse || slot.discarded || WidthOf(*slot.resource) != width || HeightOf(*slot.resource) != height)
        return false;
      // A slot released at frame end in this same frame is skipped; for example, a framebuffer
      // released in frame 12 is available again only from frame 13.
      return !(slot.reuse && slot.reuse->atFrameEnd && slot.reuse->frame == frame);
    };
    Slot<Resource>* chosen = nullptr;
    if (content.IsValid()) {
      for (Slot<Resource>& slot : pool.slots) {
        // Both the index and the id must match, so an index reused for a different image does not
        // count as the same content.
        if (available(slot) && slot.contentIndex == content.Index() && slot.contentId == content.Id()) {
          chosen = &slot;
          holdsContent = true;
          break;
        }
      }
    }
    // Otherwise first fit, in slot order.
    for (size_t i = 0; chosen == nullptr && !holdingOnly && i < pool.slots.size(); ++i)
      if (available(pool.slots[i])) chosen = &pool.slots[i];
    if (chosen != nullptr) {
      chosen->inUse = true;
      // Whatever it held is about to be overwritten.
      if (!holdsContent) chosen->contentIndex = chosen->contentId = 0;
      wait = std::move(chosen->reuse);
      found = chosen->resource.get();
    }
  }
  // The trimmed resources delete OpenGL objects: outside the lock, like creation.
  doomed.clear();
  return found;
}

// The new slot is marked in use before the lock is released, so no concurrent Take can hand it
// out. The returned pointer stays valid when the vector grows, because the slot holds a
// unique_ptr.
template <typename Resource>
Resource* VKGLManager::Insert(Pool<Resource>& pool, std::unique_ptr<Resource> resource) {
  ScopedLock lock(pool.lock);
  Slot<Resource>& slot = pool.slots.emplace_back();
  slot.resource = std::move(resource);
  slot.inUse = true;
  return slot.resource.get();
}

// A holdingOnly request that finds nothing returns an empty lease without creating anything.
// Creation runs outside the pool lock, and a failure returns an empty lease, since
// VKGLImage::Create has already logged it.
VKGLImageLease VKGLManager::AcquireImage(uint32_t width, uint32_t height, const ImageHandle& content,
                                         bool holdingOnly) {
  VKGLImageLease lease;
  lease.image = Take(images_, width, height, lease.wait, content, holdingOnly, lease.holdsContent);
  if (lease.image != nullptr || holdingOnly) return lease;
  std::unique_ptr<VKGLImage> image = VKGLImage::Create(engine_, width, height);
  if (!image) return lease;
  {
    ScopedLock lock(countersLock_);
    ++imagesCreated_;
  }
  lease.image = Insert(images_, std::move(image));
  return lease;
}

// Framebuffers never hold lasting content. The image creation is counted even when VKGLFBO::Create
// then fails and destroys that image.
VKGLFBOLease VKGLManager::AcquireFBO(uint32_t width, uint32_t height) {
  VKGLFBOLease lease;
  bool unused = false;
  lease.framebuffer = Take(framebuffers_, width, height, lease.wait, ImageHandle(), false, unused);
  if (lease.framebuffer != nullptr) return lease;
  std::unique_ptr<VKGLImage> image = VKGLImage::Create(engine_, width, height);
  if (!image) {
    VORN_ERROR("Backing interop image creation failed, cannot create interop fbo.");
    return lease;
  }
  {
    ScopedLock lock(countersLock_);
    ++imagesCreated_;
  }
  std::unique_ptr<VKGLFBO> framebuffer = VKGLFBO::Create(std::move(image));
  if (!framebuffer) return lease;
  lease.framebuffer = Insert(framebuffers_, std::move(framebuffer));
  return lease;
}

VKGLLinkBlocks::~VKGLLinkBlocks() {
  for (void* block : free_) ::operator delete(block);
}

// The first request fixes the block size the free list serves; for example, after a first 96-byte
// request, later 96-byte requests reuse blocks and a 128-byte request is always newly allocated,
// outside the lock.
void* VKGLLinkBlocks::Take(size_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    if (size_ == 0) size_ = bytes;
    if (bytes == size_ && !free_.empty()) {
      void* block = free_.back();
      free_.pop_back();
      return block;
    }
  }
  return ::operator new(bytes);
}

// Only blocks of the recorded size are kept for reuse; any other size is freed at once.
void VKGLLinkBlocks::Give(void* block, size_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    if (bytes == size_) {
      free_.push_back(block);
      return;
    }
  }
  ::operator delete(block);
}

// A semaphore goes back to the spares unless it was committed and never waited on. An uncommitted
// one was never signalled, so its readiness frame is 0 and it is reusable at once; a waited one
// becomes reusable after the frame of that wait finishes.
VKGLReuse::~VKGLReuse() {
  if (!spares || !semaphore.IsValid()) return;
  // Signalled and never waited on, it stays signalled: it goes with its handle.
  if (committed && waitedIn == 0) return;
  const std::lock_guard<std::mutex> lock(spares->lock);
  spares->spares.push_back({std::move(semaphore), committed ? waitedIn : 0});
}

// Each call gives a new link chained onto `wait`, stamped with the current frame and holding a
// semaphore, reused from the spares when possible.
VKGLReuseLink VKGLManager::NewLink(VKGLReuseLink wait) {
  const FrameTimeline& timeline = engine_.Bins().Timeline();
  const uint64_t frame = timeline.Current();
  // A link of an earlier frame that was never committed never will be: skip it now, so a pass that is
  // culled frame after frame does not grow a chain.
  while (wait && !wait->committed && wait->frame < frame) wait = wait->before;
  auto link = std::allocate_shared<VKGLReuse>(VKGLLinkAllocator<VKGLReuse>(linkBlocks_));
  link->spares = spareSemaphores_;
  {
    // A semaphore made every frame for every lease is work for nothing once one comes back.
    const std::lock_guard<std::mutex> lock(spareSemaphores_->lock);
    std::vector<VKGLSpareSemaphores::Spare>& spares = spareSemaphores_->spares;
    for (size_t i = 0; i < spares.size(); ++i) {
      // A spare is only taken once the frame whose submission waited on it has finished on the
      // GPU.
      if (!timeline.IsFinished(spares[i].readyAfter)) continue;
      link->semaphore = std::move(spares[i].semaphore);
      // Swap-remove: the spares' order does not matter.
      spares[i] = std::move(spares.back());
      spares.pop_back();
      break;
    }
  }
  if (!link->semaphore.IsValid()) link->semaphore = engine_.Sync().CreateSemaphore();
  link->before = std::move(wait);
  link->frame = frame;
  return link;
}

// Frees the slot and gives it a new link chained onto `wait`. It records the release time and
// frame that Take and Trim check. For a resource not in the pool it returns null and changes
// nothing.
template <typename Resource>
VKGLReuseLink VKGLManager::Release(Pool<Resource>& pool, const Resource* resource, VKGLReuseLink wait,
                                   bool atFrameEnd) {
  ScopedLock lock(pool.lock);
  for (Slot<Resource>& slot : pool.slots) {
    if (slot.resource.get() != resource) continue;
    slot.inUse = false;
    slot.reuse = NewLink(std::move(wait));
    slot.reuse->atFrameEnd = atFrameEnd;
    slot.releasedNs = ProgramClock::NowNs();
    slot.releasedFrame = engine_.Bins().Timeline().Current();
    return slot.reuse;
  }
  return nullptr;
}

// Tried only once: after a failure, the error is logged that one time and every later call returns
// the invalid handle.
const ProgramHandle& VKGLManager::GetStraightCopyProgram() {
  if (!straightCopyTried_) {
    straightCopyTried_ = true;
    straightCopy_ = engine_.Shaders().CreateProgram(kStraightVertex, kPassthroughFragment);
    if (!straightCopy_.IsValid()) VORN_ERROR("Failed loading Vulkan<->OpenGL straight copy shader.");
  }
  return straightCopy_;
}

// Compares against each framebuffer's colour image, under the framebuffer pool's lock.
bool VKGLManager::IsFramebufferImage(const ImageHandle& image) const {
  ScopedLock lock(framebuffers_.lock);
  for (const Slot<VKGLFBO>& slot : framebuffers_.slots)
    if (slot.resource->Image().Image() == image) return true;
  return false;
}

VKGLReuseLink VKGLManager::ReleaseImage(const VKGLImage* image, VKGLReuseLink wait) {
  return Release(images_, image, std::move(wait), false);
}

// Framebuffers are released at frame end because later passes in the same frame still read their
// image; Take then keeps them out of use until the next frame.
VKGLReuseLink VKGLManager::ReleaseFBO(const VKGLFBO* framebuffer, VKGLReuseLink wait) {
  return Release(framebuffers_, framebuffer, std::move(wait), true);
}

// Records what the slot's image now holds, so that a later Take with the same content can skip the
// copy.
void VKGLManager::NoteContent(const VKGLImage* image, const ImageHandle& content) {
  ScopedLock lock(images_.lock);
  for (Slot<VKGLImage>& slot : images_.slots) {
    if (slot.resource.get() != image) continue;
    slot.contentIndex = content.Index();
    slot.contentId = content.Id();
  }
}

// A discarded slot is never handed out again, and Trim removes it once it is free and its frame
// has finished, whatever its age.
void VKGLManager::DiscardImage(const VKGLImage* image) {
  ScopedLock lock(images_.lock);
  for (Slot<VKGLImage>& slot : images_.slots)
    if (slot.resource.get() == image) slot.discarded = true;
}

// Walks from `link` toward older links and stops at the first committed one. Its semaphore is
// added only if no earlier walk took it, because one signal can satisfy only one wait. Uncommitted
// links in front are passed over.
void VKGLManager::CollectWaits(const VKGLReuseLink& link, std::vector<SemaphoreHandle>& waits,
                               std::vector<VKGLReuseLink>* consumed) {
  for (VKGLReuseLink step = link; step; step = step->before) {
    if (!step->committed) continue;
    if (!step->consumed && step->semaphore.IsValid()) {
      waits.push_back(step->semaphore);
      if (consumed != nullptr) consumed->push_back(step);
    }
    step->consumed = true;
    break;
  }
  // Whatever came before has been waited for, through this link or the ones it passed over.
  if (link) link->before.reset();
}

// Stamps each consumed link with the frame its wait was submitted in; ~VKGLReuse later hands that
// frame on as the point after which the semaphore may be reused.
void VKGLManager::WaitsSubmitted(std::vector<VKGLReuseLink>& consumed) {
  const uint64_t frame = engine_.Bins().Timeline().Current();
  // Frame numbers start at 1 once the engine runs; without one, frame 0 counts as finished anyway.
  for (const VKGLReuseLink& link : consumed) link->waitedIn = std::max<uint64_t>(frame, 1);
  consumed.clear();
}

size_t VKGLManager::ImageSlotCount() const {
  ScopedLock lock(images_.lock);
  return images_.slots.size();
}

size_t VKGLManager::FBOSlotCount() const {
  ScopedLock lock(framebuffers_.lock);
  return framebuffers_.slots.size();
}

uint64_t VKGLManager::ImagesCreated() const {
  ScopedLock lock(countersLock_);
  return imagesCreated_;
}

// Locks the two pools one after the other, never both at once, so the total is not one consistent
// snapshot.
uint64_t VKGLManager::PooledBytes() const {
  uint64_t bytes = 0;
  {
    ScopedLock lock(images_.lock);
    for (const auto& slot : images_.slots) bytes += BytesOf(*slot.resource);
  }
  ScopedLock lock(framebuffers_.lock);
  for (const auto& slot : framebuffers_.slots) bytes += BytesOf(*slot.resource);
  return bytes;
}

}  // namespace vorn
