// The layout transitions the frame graph knows, as barrier records. Anything else is a programming error.
#pragma once

#include <cstdint>
#include <optional>

#include "graph/FramePlan.h"

namespace vorn::FrameGraphBarriers {

// A pass reading an image; `readStages` are the stages of every read the transition serves.
// Nothing for a transition that is not known.
std::optional<ImageBarrier> Input(FrameGraphImage image, vk::ImageLayout current, vk::ImageLayout requested,
                                  vk::PipelineStageFlags readStages, uint32_t format);
// A pass writing an image that no earlier pass wrote (its layout is undefined). An attachment that
// `loads` (no clear) is read by the load too, so the transition must come before that read as well.
std::optional<ImageBarrier> Output(FrameGraphImage image, vk::ImageLayout current, vk::ImageLayout requested,
                                   vk::PipelineStageFlags writeStages, uint32_t format, bool loads);
// A pass writing an attachment that an earlier pass wrote in the same layout: the earlier writes must
// finish before these load or overwrite it.
ImageBarrier WriteAfterWrite(FrameGraphImage image, vk::ImageLayout layout, vk::PipelineStageFlags writeStages,
                             uint32_t format);
// Returns an external input to its initial layout for whoever uses it after the frame, once every read
// of this frame (`readStages`; every stage when empty) is done.
ImageBarrier ReturnInput(FrameGraphImage image, vk::ImageLayout current, vk::ImageLayout initial,
                         vk::PipelineStageFlags readStages, uint32_t format);
// Makes an output that no pass drew into ready for the clear that stands in for the frame's drawing.
// Earlier work of a failed frame may have written it, so it waits for every earlier command's writes.
ImageBarrier BeforeClear(FrameGraphImage image, uint32_t format);
// An output leaving the frame: to its final layout on the graphics family, or released to another family.
std::optional<ImageBarrier> FinalOutput(FrameGraphImage image, vk::ImageLayout current, vk::ImageLayout finalLayout,
                                        uint32_t graphicsFamily, uint32_t targetFamily, uint32_t format);
std::optional<ImageBarrier> Acquire(FrameGraphImage image, vk::ImageLayout finalLayout, uint32_t graphicsFamily,
                                    uint32_t targetFamily, uint32_t format);

}  // namespace vorn::FrameGraphBarriers
