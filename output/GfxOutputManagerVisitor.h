// Code that works on one live output under the manager's lock.
#pragma once

namespace vorn {

class GfxOutput;

class GfxOutputManagerVisitor {
 public:
  virtual ~GfxOutputManagerVisitor() = default;
  virtual void Visit(GfxOutput& output) = 0;
};

}  // namespace vorn
