// A plugin that loads but whose instantiation (code 18) returns 0.
#include "examples/plugins/kit/PluginKit.h"

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KNIN";
  p.name = "NoInstance";
  p.recordCalls = true;
  p.create = []() -> std::unique_ptr<Instance> { return nullptr; };
  return p;
}
