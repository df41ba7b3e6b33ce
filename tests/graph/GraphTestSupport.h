// For tests without a GPU: frames on the recording device and a pass built from a setup function.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "engine/managers/EngineHandles.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphDevice.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"

namespace vorn::test {

constexpr uint32_t kRgba = static_cast<uint32_t>(vk::Format::eR8G8B8A8Unorm);
constexpr uint32_t kDepth = static_cast<uint32_t>(vk::Format::eD32Sfloat);

inline ImageDescription Image2D(uint32_t width, uint32_t height, uint32_t format = kRgba) {
  ImageDescription description;
  description.kind = ImageDescription::Image2D;
  description.width = width;
  description.height = height;
  description.format = format;
  return description;
}

// A pass whose Setup runs the given function; nothing renders on the recording device.
class LambdaPass : public RenderPass {
 public:
  explicit LambdaPass(std::function<void(PassBuilder&)> setup) : setup_(std::move(setup)) {}
  void Setup(PassBuilder& builder, FrameBlackboard&) override { setup_(builder); }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}
  void AfterSubmit(FrameBlackboard&) override { ++submitted; }
  void AfterFrameSubmit(FrameBlackboard&) override { ++frameSubmitted; }

  // How often the graph said the pass's commands, and the frame's last graphics work, went to the queue.
  int submitted = 0;
  int frameSubmitted = 0;

 private:
  std::function<void(PassBuilder&)> setup_;
};

}  // namespace vorn::test

namespace vorn::test {

// One frame: a recording device, a blackboard, a graph and the passes added to it.
struct Frame {
  RecordingDevice device;
  FrameBlackboard blackboard;
  FrameGraph graph{device, blackboard};
  std::vector<std::unique_ptr<LambdaPass>> passes;

  LambdaPass& Add(std::function<void(PassBuilder&)> setup) {
    passes.push_back(std::make_unique<LambdaPass>(std::move(setup)));
    graph.AddPass(*passes.back());
    return *passes.back();
  }
  FrameGraphImage Output(uint32_t width = 64, uint32_t height = 32, float uiScale = 1.0f,
                         vk::ImageLayout finalLayout = vk::ImageLayout::ePresentSrcKHR,
                         uint32_t family = kGraphicsFamily) {
    return graph.RegisterExternalOutput(Image2D(width, height), nullptr, finalLayout, family, uiScale);
  }
  // An output on an engine image the device knows, so execution can resolve it.
  FrameGraphImage EngineOutput(vk::ImageLayout finalLayout = vk::ImageLayout::ePresentSrcKHR,
                               uint32_t family = kGraphicsFamily, VulkanSemaphore* renderDone = nullptr) {
    return graph.RegisterExternalOutput(device.AddEngineImage(Image2D(64, 32)), renderDone, finalLayout, family, 1.0f);
  }
  // Which of the added passes survived, by their position in `passes`.
  std::vector<size_t> Kept() const {
    std::vector<size_t> kept;
    for (const PassRecord& record : graph.Passes()) {
      for (size_t i = 0; i < passes.size(); ++i) {
        if (record.pass == passes[i].get()) kept.push_back(i);
      }
    }
    return kept;
  }
};

constexpr vk::PipelineStageFlags kColourStage = vk::PipelineStageFlagBits::eColorAttachmentOutput;
constexpr vk::PipelineStageFlags kFragmentStage = vk::PipelineStageFlagBits::eFragmentShader;
constexpr vk::PipelineStageFlags kVertexStage = vk::PipelineStageFlagBits::eVertexShader;
constexpr vk::ImageLayout kColourLayout = vk::ImageLayout::eColorAttachmentOptimal;
constexpr vk::ImageLayout kReadLayout = vk::ImageLayout::eShaderReadOnlyOptimal;

}  // namespace vorn::test
