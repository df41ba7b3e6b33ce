// Code that works on, or only reads, one live output under the output manager's lock.
#pragma once

namespace vorn {

class GfxOutput;

class GfxOutputManagerVisitor {
 public:
  virtual ~GfxOutputManagerVisitor() = default;
  virtual void Visit(GfxOutput& output) = 0;
};

class GfxConstOutputManagerVisitor {
 public:
  virtual ~GfxConstOutputManagerVisitor() = default;
  virtual void Visit(const GfxOutput& output) = 0;
};

}  // namespace vorn
