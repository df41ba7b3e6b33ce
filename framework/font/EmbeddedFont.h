// The default text font (Noto Sans Regular), carried in the program's read-only data.
#pragma once

#include <cstdint>
#include <span>

namespace vorn {

// The font file's bytes; they live as long as the program.
std::span<const uint8_t> EmbeddedDefaultFont();

}  // namespace vorn
