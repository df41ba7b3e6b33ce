// Each tick reloads what changed.
#include "engine/shaders/AutomaticShaderReloader.h"

#include "engine/shaders/ShaderManager.h"

namespace vorn {

void AutomaticShaderReloader::OnTimer() { manager_.ReloadChanged(); }

}  // namespace vorn
