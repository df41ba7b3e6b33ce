// The pieces of the process entry: the help text and its scan, the messages and exit codes, and the
// OpenGL driver and device identifiers the Vulkan side needs to open the same GPU.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

constexpr int kExitNoOpenGL = -100;
constexpr int kExitNoDeviceIdentifiers = -102;

inline constexpr std::string_view kNoOpenGLMessage =
    "Failed initializing OpenGL. Is OpenGL 4.1 supported on this system?";
inline constexpr std::string_view kNoDeviceIdentifiersMessage =
    "Failed retreiving opengl driver/device IDs. Need these to make vulkan use the same.";

// The text "-help" and "-?" print, every line ending in a line break.
std::string HelpText();

// True when any argument, the program path at index 0 included, is exactly "-help" or "-?".
bool IsHelpRequested(int argc, const char* const* argv);

// Writes the text and a line break to standard output and flushes it.
void PrintLine(std::string_view text);
void PrintHelp();

struct GLDeviceIdentifiers {
  std::array<uint8_t, 16> driverUUID{};
  std::array<uint8_t, 16> deviceUUID{};
};

// Reads the driver UUID and the first device UUID. The context must be current on the calling
// thread. Null when the query entry points are missing, the driver reports no device, or an OpenGL
// error is pending afterwards (that one is logged as a warning, when warnings are enabled).
std::optional<GLDeviceIdentifiers> QueryGLDeviceIdentifiers();

// 32 lower-case hex digits, first byte first.
std::string FormatUUID(const std::array<uint8_t, 16>& uuid);

}  // namespace kavrin
