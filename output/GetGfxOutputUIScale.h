// Reads an output's UI scale: a display's window DPI / 96, 0 for other outputs.
#pragma once

#include "output/GfxConstOutputManagerVisitor.h"

namespace vorn {

class GetGfxOutputUIScale : public GfxConstOutputManagerVisitor {
 public:
  void Visit(const GfxOutput& output) override;
  float Scale() const { return scale_; }

 private:
  float scale_ = 0.0f;
};

}  // namespace vorn
