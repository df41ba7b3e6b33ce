// The main-thread timer that asks the shader manager once a second to reload shaders whose files changed.
#pragma once

#include <cstdint>

#include "threading/ObserverTimer.h"

namespace vorn {

class ShaderManager;

class AutomaticShaderReloader : public ObserverTimer {
 public:
  // The application starts it with a period of one second; stop it before the manager goes.
  static constexpr int64_t kPeriodNs = 1000000000;

  explicit AutomaticShaderReloader(ShaderManager& manager) : manager_(manager) {}

  void OnTimer() override;

 private:
  ShaderManager& manager_;
};

}  // namespace vorn
