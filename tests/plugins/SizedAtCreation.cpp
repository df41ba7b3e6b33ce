// A source that fills the lower-left quarter of its area with red on black. Built twice: one takes the
// area from the viewport it was created with and ignores code 23 (as plugins that size their buffers once
// do), the other follows code 23.
#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"

namespace {

class QuarterInstance : public kit::Instance {
 public:
  bool Create() override {
    created_ = CurrentViewport();
    return true;
  }

  void Process(const kit::ProcessRecord& record) override {
    const kit::Viewport area = FOLLOWS_RESIZE ? CurrentViewport() : created_;
    kit::Clear(record.hostFramebuffer, 0.0f, 0.0f, 0.0f, 1.0f);
    kit::ClearRectangle(record.hostFramebuffer, 0, 0, static_cast<GLsizei>(area.width / 2),
                        static_cast<GLsizei>(area.height / 2), 1.0f, 0.0f, 0.0f, 1.0f);
  }

 private:
  kit::Viewport created_{0, 0, 0, 0};
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = QUARTER_ID;
  p.name = QUARTER_NAME;
  p.type = Source;
  p.recordCalls = true;
  p.create = [] { return std::make_unique<QuarterInstance>(); };
  return p;
}
