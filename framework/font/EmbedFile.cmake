# Build-time script: writes a C++ source defining EmbeddedDefaultFont() over the bytes of INPUT.
# Usage: cmake -DINPUT=<font file> -DOUTPUT=<source file> -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
# Sixteen bytes a line keeps the generated file readable in an editor.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${name}; do not edit and do not commit.
#include \"framework/font/EmbeddedFont.h\"

namespace vorn {
namespace {
alignas(8) const uint8_t kFontBytes[] = {
${bytes}
};
}  // namespace

std::span<const uint8_t> EmbeddedDefaultFont() { return {kFontBytes, sizeof(kFontBytes)}; }

}  // namespace vorn
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
