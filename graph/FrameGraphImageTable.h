// The frame's images: a generational slot map of image records addressed by FrameGraphImage. Generations
// come from one counter shared by every table, so a handle resolves only in the table and frame that
// issued it: a handle kept one frame too long, or handed to another frame context's graph, is caught.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "graph/FrameGraphImage.h"
#include "vulkan/ImageDescription.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

class VulkanImage;
class VulkanSemaphore;

struct FrameGraphImageRecord {
  enum Kind : uint8_t { ExternalInput = 0, Transient = 1, ExternalOutput = 2 };
  Kind kind = Transient;
  // Tracked through planning: the layout the image will have once the plan has run this far.
  vk::ImageLayout currentLayout = vk::ImageLayout::eUndefined;
  // Tracked through execution: the layout the image has after the barriers submitted so far, which is
  // what a frame that fails half-way must start from when it gives its images back.
  vk::ImageLayout executedLayout = vk::ImageLayout::eUndefined;
  // External input: every stage a kept pass reads it in, so returning it waits for those reads.
  vk::PipelineStageFlags readStages;
  // External input: a kept pass reads or writes it. One nobody uses is never touched, not even returned.
  bool used = false;
  // External input: the engine image and the layout it is returned to at the end of the frame.
  ImageHandle externalImage;
  vk::ImageLayout initialLayout = vk::ImageLayout::eUndefined;
  // Transient: what to create, and the image once created.
  ImageDescription description;
  ImageHandle createdImage;
  // External output (its description is kept in `description` too): the output's own image, which the
  // graph renders into without owning it, when it is not an engine image.
  VulkanImage* outputImage = nullptr;
  VulkanSemaphore* renderDone = nullptr;
  vk::ImageLayout finalLayout = vk::ImageLayout::eUndefined;
  uint32_t targetFamily = 0;
  // The UI scale of the window the output shows in; passes contributing to it take it (culling).
  float uiScale = 1.0f;
  // Only when the target family is not the graphics family.
  std::shared_ptr<VulkanSemaphore> releaseAcquire;
};

class FrameGraphImageTable {
 public:
  FrameGraphImage Insert(FrameGraphImageRecord record);
  // Null when the handle does not resolve.
  FrameGraphImageRecord* Find(FrameGraphImage image);
  const FrameGraphImageRecord* Find(FrameGraphImage image) const;
  // Records in insertion order with their handles.
  size_t Size() const { return records_.size(); }
  FrameGraphImage HandleAt(size_t position) const { return handles_[position]; }
  FrameGraphImageRecord& RecordAt(size_t position) { return records_[position]; }
  // Slot indices are below this; for tables indexed by slot.
  size_t SlotCount() const { return slots_.size(); }
  // Forgets every record; the slots stay for the next frame and are handed out again in index order,
  // each with a generation no handle has carried before.
  void Reset();

 private:
  static constexpr uint64_t kNoRecord = UINT64_MAX;
  static uint64_t NextGeneration();

  struct Slot {
    uint64_t generation = 0;
    uint64_t record = kNoRecord;
    uint64_t nextFree = kNoRecord;
  };
  std::vector<Slot> slots_;
  uint64_t firstFree_ = kNoRecord;
  std::vector<FrameGraphImageRecord> records_;
  std::vector<FrameGraphImage> handles_;
};

}  // namespace vorn
