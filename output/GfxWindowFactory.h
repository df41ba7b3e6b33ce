// Makes the platform's window; display outputs take a factory so tests can give them fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "output/GfxRect.h"
#include "output/GfxWindow.h"

namespace vorn {

// Main thread. Null, without a message, when the window cannot be made.
using GfxWindowFactory = std::function<std::unique_ptr<GfxWindow>(const GfxRect& rect, const std::string& title,
                                                                   bool borderless, void* parent)>;

std::unique_ptr<GfxWindow> CreatePlatformWindow(const GfxRect& rect, const std::string& title, bool borderless,
                                                void* parent);

}  // namespace vorn
