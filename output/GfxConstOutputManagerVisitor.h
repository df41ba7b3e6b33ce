// Code that reads one live output under the manager's lock.
#pragma once

namespace vorn {

class GfxOutput;

class GfxConstOutputManagerVisitor {
 public:
  virtual ~GfxConstOutputManagerVisitor() = default;
  virtual void Visit(const GfxOutput& output) = 0;
};

}  // namespace vorn
