// A plugin whose initialisation (code 34) always fails.
#include "examples/plugins/kit/PluginKit.h"

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KIFL";
  p.name = "InitFails";
  p.recordCalls = true;
  p.initialise = [] { return false; };
  return p;
}
