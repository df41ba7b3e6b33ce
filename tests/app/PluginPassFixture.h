// The plugin pass in real frames over two uploaded inputs, with the pass and the offscreen output at one size
// so the output shows the pass's pixels one for one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/PluginInstance.h"
#include "app/PluginLibrary.h"
#include "app/RenderPassFFGL.h"
#include "tests/vkgl/InteropFixture.h"

namespace kavrin::test {

class PluginPassFixture : public vorn::test::InteropFixture {
 protected:
  using Pixel = std::function<vorn::test::Rgba(uint32_t, uint32_t)>;

  // From a test's SetUp: the pass at the size, with inputs of that size drawn by the two functions.
  void SetUpPass(uint32_t width, uint32_t height, const Pixel& first, const Pixel& second) {
    InteropFixture::SetUp();
    if (HasFatalFailure()) return;
    pass_ = std::make_unique<RenderPassFFGL>(*manager_);
    UseSize(width, height);
    pass_->SetInput1(UploadImage(width, height, first));
    pass_->SetInput2(UploadImage(width, height, second));
  }
  void TearDown() override {
    if (context_ && !context_->IsCurrent()) context_->MakeCurrent();
    pass_.reset();
    instance_.reset();
    library_.reset();
    InteropFixture::TearDown();
  }

  void Load(const std::string& path) {
    library_ = LoadPluginLibrary(path);
    ASSERT_NE(library_, nullptr);
    instance_ = CreatePluginInstance(*library_, *context_);
    ASSERT_NE(instance_, nullptr);
    pass_->SetInstance(instance_.get());
  }
  void UseSize(uint32_t width, uint32_t height) {
    pass_->SetOutputSize(width, height);
    SetOutputSize(width, height);
  }
  bool Frame() { return RenderFrame({pass_.get()}); }

  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<PluginInstance> instance_;
  std::unique_ptr<RenderPassFFGL> pass_;
};

}  // namespace kavrin::test
