// The one object through which Vulkan and OpenGL share images: pools of shared images and framebuffers
// leased by size every frame, the synchronisation strategy and the passthrough program.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "engine/shaders/ShaderHandles.h"
#include "threading/RecursiveLock.h"
#include "vkgl/VKGLFBO.h"
#include "vkgl/VKGLImage.h"
#include "vkgl/VKGLSupport.h"
#include "vkgl/VKGLSync.h"

namespace vorn {

class GraphicsEngine;

// Memory for reuse links, given back to a free list rather than the heap: every lease makes a link every
// frame. All blocks have the size of the first one asked for; another size goes to the heap.
class VKGLLinkBlocks {
 public:
  VKGLLinkBlocks() = default;
  ~VKGLLinkBlocks();
  VKGLLinkBlocks(const VKGLLinkBlocks&) = delete;
  VKGLLinkBlocks& operator=(const VKGLLinkBlocks&) = delete;

  void* Take(size_t bytes);
  void Give(void* block, size_t bytes);

 private:
  std::mutex lock_;
  size_t size_ = 0;
  std::vector<void*> free_;
};

// Allocates a link and its shared count together from the blocks, which it keeps alive.
template <typename T>
struct VKGLLinkAllocator {
  using value_type = T;
  explicit VKGLLinkAllocator(std::shared_ptr<VKGLLinkBlocks> from) : blocks(std::move(from)) {}
  template <typename U>
  VKGLLinkAllocator(const VKGLLinkAllocator<U>& other) : blocks(other.blocks) {}
  T* allocate(size_t n) { return static_cast<T*>(blocks->Take(n * sizeof(T))); }
  void deallocate(T* block, size_t n) { blocks->Give(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const VKGLLinkAllocator<U>& other) const {
    return blocks == other.blocks;
  }
  std::shared_ptr<VKGLLinkBlocks> blocks;
};

// Semaphores of links that are gone, to be signalled again by new links: one never signalled at once, one
// waited on once the frame that waited has finished. Shared by the manager and its links.
struct VKGLSpareSemaphores {
  struct Spare {
    SemaphoreHandle semaphore;
    // Usable once this frame has finished on the GPU.
    uint64_t readyAfter = 0;
  };
  std::mutex lock;
  std::vector<Spare> spares;
};

// One link of the chain that orders the GPU users of a pooled resource. A pass that releases a lease
// gets a link whose semaphore its own submission signals, and the link remembers what the pass itself
// had to wait for. The pass commits the link when it really runs; a link never committed (its pass was
// culled, skipped its OpenGL work, or its frame failed) is passed over, and the next taker waits for
// what that pass would have waited for. So nobody waits on a semaphore nobody signals, and every
// semaphore is signalled and waited on at most once.
struct VKGLReuse {
  VKGLReuse() = default;
  // Hands its semaphore back when it can be signalled again.
  ~VKGLReuse();
  VKGLReuse(const VKGLReuse&) = delete;
  VKGLReuse& operator=(const VKGLReuse&) = delete;

  SemaphoreHandle semaphore;
  std::shared_ptr<VKGLReuse> before;
  // The engine frame the link was made in: a link of an earlier frame not committed by now never will be.
  uint64_t frame = 0;
  // Signalled by the frame's last submission, as later passes read the resource: nobody takes it again
  // in the frame it was released in.
  bool atFrameEnd = false;
  bool committed = false;
  // Its semaphore has been waited on.
  bool consumed = false;
  // The frame whose submission waited on it went to the queue (0 until then).
  uint64_t waitedIn = 0;
  std::shared_ptr<VKGLSpareSemaphores> spares;
};
using VKGLReuseLink = std::shared_ptr<VKGLReuse>;

// The resource is null when none could be had; `wait` is empty when there is nothing to wait for.
struct VKGLImageLease {
  VKGLImage* image = nullptr;
  VKGLReuseLink wait;
  // The image still holds the copy of the content asked for (NoteContent): nothing to convert.
  bool holdsContent = false;
};
struct VKGLFBOLease {
  VKGLFBO* framebuffer = nullptr;
  VKGLReuseLink wait;
};

class VKGLManager {
 public:
  // How long a free slot of a size nobody asked for lives on by default.
  static constexpr int64_t kDefaultUnusedLifetimeNs = 3'000'000'000;

  // With the OpenGL context current. Null after the error line when the drivers cannot share memory or
  // the passthrough program does not build. The strategy is chosen from `support` unless one is given.
  static std::unique_ptr<VKGLManager> Create(GraphicsEngine& engine);
  static std::unique_ptr<VKGLManager> Create(GraphicsEngine& engine, const VKGLSupport& support,
                                             std::unique_ptr<VKGLSync> sync = nullptr);
  // With the OpenGL context current: the pooled resources delete OpenGL objects.
  ~VKGLManager();
  VKGLManager(const VKGLManager&) = delete;
  VKGLManager& operator=(const VKGLManager&) = delete;

  // The first free slot of exactly this size, else a new one (created outside the lock). Must be given
  // back with ReleaseImage / ReleaseFBO in the same set-up. Context current.
  // `content`, when valid, names the engine image the caller copies into the lease: a free slot that holds
  // its copy already is preferred and reported, so an input that does not change is converted once.
  // `holdingOnly` leases nothing unless such a slot is free: a caller with several inputs asks for those
  // first, so another input does not take a slot whose copy is still wanted.
  VKGLImageLease AcquireImage(uint32_t width, uint32_t height, const ImageHandle& content = {},
                              bool holdingOnly = false);
  VKGLFBOLease AcquireFBO(uint32_t width, uint32_t height);
  // Frees the slot that holds the resource and gives it a new link whose semaphore (possibly empty when
  // it cannot be made) the caller's submission signals once the caller commits the link; `wait` is the
  // lease's link. A framebuffer's image is read by the passes after its own, so its link is signalled by
  // the frame's last submission and the framebuffer is not leased again before the next frame. An unknown
  // pointer returns null and changes nothing.
  VKGLReuseLink ReleaseImage(const VKGLImage* image, VKGLReuseLink wait);
  VKGLReuseLink ReleaseFBO(const VKGLFBO* framebuffer, VKGLReuseLink wait);
  // A copy of `content` was submitted into the image. It stays valid until the slot is leased for other
  // content: an image that never changes once made (an input loaded from a file) is what may be named.
  void NoteContent(const VKGLImage* image, const ImageHandle& content);
  // The image's OpenGL texture is gone (deleted by the OpenGL work it was handed to): the image is never
  // leased again and goes once its last frame has finished, so the next acquisition of its size makes a new
  // one. Context current. An unknown pointer changes nothing.
  void DiscardImage(const VKGLImage* image);
  // The semaphores a taker waits on for a lease's link, each marked waited; links never committed are
  // passed over to what their pass would have waited for. Execution time, render thread.
  // `consumed`, when given, gets the links whose semaphores were collected: once the waiting submission is on
  // the queue, WaitsSubmitted lets their semaphores be used again after the frame.
  static void CollectWaits(const VKGLReuseLink& link, std::vector<SemaphoreHandle>& waits,
                           std::vector<VKGLReuseLink>* consumed = nullptr);
  void WaitsSubmitted(std::vector<VKGLReuseLink>& consumed);

  // Free slots unused this long, whose last frame has finished, are destroyed at the next acquisition.
  void SetUnusedLifetime(int64_t nanoseconds) { unusedLifetimeNs_ = nanoseconds; }

  // Copies its input turning Vulkan's top-down rows into OpenGL's bottom-up ones (and back).
  const ProgramHandle& GetPassthroughProgram() const { return passthrough_; }
  // Copies its input row for row: for an image OpenGL drew, whose rows already run bottom to top. Made on
  // first use; invalid after an error line when it cannot be. Render thread.
  const ProgramHandle& GetStraightCopyProgram();
  // Whether the image is a pooled framebuffer's, which OpenGL draws into.
  bool IsFramebufferImage(const ImageHandle& image) const;
  GraphicsEngine& GetEngine() const { return engine_; }
  VKGLSync& Sync() const { return *sync_; }

  // For tests, benchmarks and statistics.
  size_t ImageSlotCount() const;
  size_t FBOSlotCount() const;
  // Shared images made so far (framebuffers' own included), and bytes of those the pools hold now.
  uint64_t ImagesCreated() const;
  uint64_t PooledBytes() const;

 private:
  template <typename Resource>
  struct Slot {
    std::unique_ptr<Resource> resource;
    VKGLReuseLink reuse;
    bool inUse = false;
    // Never leased again; destroyed at a trim once free and its frame has finished.
    bool discarded = false;
    // When it was last released, by the program clock and the engine's frame numbers.
    int64_t releasedNs = 0;
    uint64_t releasedFrame = 0;
    // The engine image whose copy it holds (images only); index and id, so the copy keeps nothing alive.
    uint64_t contentIndex = 0;
    uint64_t contentId = 0;
  };
  template <typename Resource>
  struct Pool {
    mutable RecursiveLock lock;
    std::vector<Slot<Resource>> slots;
  };

  VKGLManager(GraphicsEngine& engine, std::unique_ptr<VKGLSync> sync);
  // Prefers the free slot holding `content` (when valid) and says whether it found one.
  template <typename Resource>
  Resource* Take(Pool<Resource>& pool, uint32_t width, uint32_t height, VKGLReuseLink& wait, const ImageHandle& content,
                 bool holdingOnly, bool& holdsContent);
  template <typename Resource>
  Resource* Insert(Pool<Resource>& pool, std::unique_ptr<Resource> resource);
  template <typename Resource>
  VKGLReuseLink Release(Pool<Resource>& pool, const Resource* resource, VKGLReuseLink wait, bool atFrameEnd);
  // Takes out the free slots past their lifetime; they are destroyed by the caller, outside the lock.
  template <typename Resource>
  std::vector<std::unique_ptr<Resource>> Trim(Pool<Resource>& pool);
  VKGLReuseLink NewLink(VKGLReuseLink wait);

  GraphicsEngine& engine_;
  std::unique_ptr<VKGLSync> sync_;
  std::shared_ptr<VKGLSpareSemaphores> spareSemaphores_ = std::make_shared<VKGLSpareSemaphores>();
  std::shared_ptr<VKGLLinkBlocks> linkBlocks_ = std::make_shared<VKGLLinkBlocks>();
  ProgramHandle passthrough_;
  ProgramHandle straightCopy_;
  bool straightCopyTried_ = false;
  int64_t unusedLifetimeNs_ = kDefaultUnusedLifetimeNs;
  // Declared so the framebuffers go before the images, as the OpenGL objects must.
  Pool<VKGLImage> images_;
  Pool<VKGLFBO> framebuffers_;
  mutable RecursiveLock countersLock_;
  uint64_t imagesCreated_ = 0;
};

}  // namespace vorn
