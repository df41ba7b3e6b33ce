// Fakes for planning tests: a device without a GPU and a pass built from a setup function.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/managers/EngineHandles.h"
#include "vulkan/handles/HandleTable.h"
#include "graph/FrameBlackboard.h"
#include "graph/FrameGraph.h"
#include "graph/FrameGraphDevice.h"
#include "graph/PassBuilder.h"
#include "graph/RenderPass.h"

namespace vorn::test {

constexpr uint32_t kGraphicsFamily = 0;
constexpr uint32_t kTransferFamily = 2;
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

// Engine images are handles with distinct ids; the fake knows the ones it was told about.
class FakeDevice : public FrameGraphDevice {
 public:
  ImageHandle AddEngineImage(const ImageDescription& description) {
    return images_.Insert(std::make_unique<ImageDescription>(description));
  }
  void ForgetEngineImage(const ImageHandle& image) { images_.Erase(image); }

  std::optional<ImageDescription> DescribeImage(const ImageHandle& image) const override {
    const ImageDescription* description = images_.Lookup(image);
    if (!description) return std::nullopt;
    return *description;
  }
  uint32_t GraphicsFamily() const override { return kGraphicsFamily; }
  uint32_t TransferFamily() const override { return kTransferFamily; }
  std::shared_ptr<VulkanSemaphore> CreateReleaseAcquireSemaphore() override {
    if (failSemaphores) return nullptr;
    // Planning never touches a semaphore: distinct addresses owned by nobody are enough.
    tokens_.push_back(std::make_unique<char>());
    return std::shared_ptr<VulkanSemaphore>(std::shared_ptr<void>(),
                                            reinterpret_cast<VulkanSemaphore*>(tokens_.back().get()));
  }
  bool CreateOutputFence() override {
    if (failFence) return false;
    ++fencesCreated;
    return true;
  }
  void ReleaseOutputFence(bool submitted) override { fenceReleases.push_back(submitted); }

  bool failSemaphores = false;
  bool failFence = false;
  int fencesCreated = 0;
  std::vector<bool> fenceReleases;

 private:
  HandleTable<ImageDescription, ImageHandle> images_;
  std::vector<std::unique_ptr<char>> tokens_;
};

// A pass whose Setup runs the given function; it never renders in these tests.
class LambdaPass : public RenderPass {
 public:
  explicit LambdaPass(std::function<void(PassBuilder&)> setup) : setup_(std::move(setup)) {}
  void Setup(PassBuilder& builder, FrameBlackboard&) override { setup_(builder); }
  void Render(RenderPassRenderer&, FrameBlackboard&) override {}

 private:
  std::function<void(PassBuilder&)> setup_;
};

}  // namespace vorn::test

namespace vorn::test {

// One frame: a fake device, a blackboard, a graph and the passes added to it.
struct Frame {
  FakeDevice device;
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
