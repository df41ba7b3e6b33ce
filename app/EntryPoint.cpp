// Help text, help scan and the identifier queries of the process entry.
#include "app/EntryPoint.h"

#include <GL/glew.h>

#include <iostream>

#include "platform/Log.h"
#include "vkgl/GLEntryPoints.h"

namespace kavrin {

namespace {

// Shared by the -SelectInput1 and -SelectInput2 entries. Its sentence continues on the line that
// follows it in kLines, so it must stay directly above each input's own example line.
constexpr std::string_view kInputIntro =
    "\tThe Kavrin comes with two default input images so that you may test mixers. If you want to use your own";
// Also shared by both input entries, and placed after each one's example line.
constexpr std::string_view kInputFormats = "\tThe preferred image formats are jpeg/png/tga/bmp/psd.";

}  // namespace

// Builds the text in two parts. First the introduction's pieces are joined with nothing between
// them into one long paragraph, which is why each piece but the last ends in a space. Then every
// entry of kLines becomes its own line. The result therefore always ends in a line break, which
// PrintHelp's loop depends on.
std::string HelpText() {
  static constexpr std::string_view kIntroduction[] = {
      "This Kavrin application supports a few commandline arguments to make ",
      "developing FFGL plugins easier. While developing a FFGL plugin you probably want to be able to ",
      "test it. Since it's a plugin you will need a host to load the plugin. You could after every change ",
      "you make to the plugin launch the host of your choosing, then make it load the plugin and set it up ",
      "with the correct parameters. That's repetitive and annoying work though and it takes some time in startup "
      "and setup. ",
      "Alternatively you can set up your IDE to launch this application instead when you tell the IDE to run ",
      "the plugin. Then when filling out the commandline arguments that the IDE will provide to the startup "
      "application ",
      "you can fill in your plugin path and inputs. This way whenever you make a change to your plugin you can ",
      "press run and this Kavrin will be started, immediately loading your freshly recompiled plugin while also "
      "setting up ",
      "the parameter values you were using last run.",
  };
  // One entry per printed line: an option's name unindented, then its description on lines that
  // start with a tab.
  static constexpr std::string_view kLines[] = {
      "To support this behavior this Kavrin supports the following commandline arguments:",
      "-SelectPlugin",
      "\tThis argument can be used to make the Kavrin load a plugin on startup without requiring the user",
      "\tto manually select it. It can be used like this: '-SelectPlugin d:/develop/MyPlugin.dll'",
      "-SelectInput1",
      kInputIntro,
      "\timage you can use this argument to provide the first one. ie '-SelectInput1 \"d:/images/checkerboard.png\"'",
      kInputFormats,
      "-SelectInput2",
      kInputIntro,
      "\timage you can use this argument to provide the second one. ie '-SelectInput2 \"d:/images/goofey.png\"'",
      kInputFormats,
      "-CheckFrames",
      "\tRuns a check instead of opening a window: the plugin renders this many frames offscreen (no X display",
      "\tis needed and no settings are read or written), then Kavrin prints a summary and exits with a code:",
      "\t0 clean, 10 state violations or image differences found, 11 the plugin could not be loaded or",
      "\tinstantiated, 12 the plugin crashed, 13 an option, input image, reference or output file was unusable.",
      "\tie '-SelectPlugin build/libMy.so -CheckFrames 60 -Report report.json'",
      "-CheckSize",
      "\tThe size the plugin renders at in a check run, ie '-CheckSize 1280x720'. The default is the size of",
      "\tthe first input image.",
      "-SetParameter",
      "\tSets a parameter by its name for a check run; may be repeated. The value is a number, true/false, an",
      "\toption element's name, a text or a file path. ie '-SetParameter \"Speed=0.5\" -SetParameter \"Mode=Dots\"'",
      "-SaveOutput",
      "\tWrites the plugin's output of the last frame of a check run as a PNG file. ie '-SaveOutput out.png'",
      "-CompareOutput",
      "\tCompares the output of the last frame of a check run with a reference image and writes a difference",
      "\timage beside the report (or the saved output). ie '-CompareOutput ref.png'",
      "-Tolerance",
      "\tHow far (0 to 255) a pixel's channels may differ from the reference before it counts, default 0.",
      "-Report",
      "\tWrites the check run's findings as JSON: plugin, parameters, frames, state violations with their frames,",
      "\tplugin log lines, OpenGL debug messages, timing and the comparison. ie '-Report report.json'",
      "-SweepParameters",
      "\tWalks every parameter through its values during a check run, one value a frame; the report names the",
      "\tvalues at which each violation first happened so you can repeat them with -SetParameter.",
      "-CallTimeout",
      "\tSeconds a single plugin call may take (default 10, 0 for no limit). In a check run a call that has not",
      "\treturned by then ends the run with exit code 14 (the plugin hung) and a report naming the call; in the",
      "\twindow the title says the plugin is not responding, and closing it ends Kavrin with exit code 14.",
      "\tThe window run's default is the setting callTimeout in UserSettings.txt. ie '-CallTimeout 30'",
      "-StartTime",
      "\tThe time in seconds sent with a check run's first frame (code 20, to plugins that take it); frame k",
      "\tis sent this plus k divided by -FrameRate, so every run sends the same times. ie '-StartTime 86400'",
      "-FrameRate",
      "\tThe frames a second a check run's clock steps by, default 60. ie '-FrameRate 30'",
      "-Tempo",
      "\tThe tempo in beats per minute sent with every frame (code 38) of a check run, default 120.",
      "-TimeUnit",
      "\tThe unit the plugin is sent its time in: seconds (the default, as FFGL documents) or milliseconds,",
      "\tas some hosts send it. The window stores it for the plugin. ie '-TimeUnit milliseconds'",
      "-RealTime",
      "\tA check run's clock follows the wall clock from -StartTime instead of stepping by frame.",
      "-CheckResize",
      "\tHalfway through a check run the output changes to this size, as when a user resizes a layer; a",
      "\tsecond instance created at that size must draw the same frames. ie '-CheckResize 640x360'",
      "-CheckInstances",
      "\tRuns this many instances (1 to 16) side by side in a check run, each with other values; one that",
      "\tdraws other pixels than a lone instance with its values is a finding. ie '-CheckInstances 3'",
      "-help, -?:",
      "\tThis prints this help text.",
  };
  std::string text;
  // No separators are added here, so a piece without a trailing space would run into the next
  // word.
  for (std::string_view piece : kIntroduction) text += piece;
  // Ends the introduction paragraph before the option list.
  text += '\n';
  for (std::string_view line : kLines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Scans every entry, argv[0] included, and skips null ones. The match is exact, so "--help" or
// "-Help" do not count. An argc of zero or less returns false without reading argv.
bool IsHelpRequested(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view argument(argv[i]);
    if (argument == "-help" || argument == "-?") return true;
  }
  return false;
}

// std::endl flushes after the line, so what was printed reaches the terminal even when the process
// exits soon after.
void PrintLine(std::string_view text) { std::cout << text << std::endl; }

// Prints one line per line break of HelpText: each pass prints the text up to the break and then
// drops both. For "a\nb\n" it prints "a", then "b", then stops with nothing left. The loop relies
// on the text ending in a break.
void PrintHelp() {
  const std::string text = HelpText();
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    PrintLine(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
}

// Fills the result in place: the driver UUID first, then the device count, then the UUID of device
// index 0 only, even when the driver reports several devices.
std::optional<GLDeviceIdentifiers> QueryGLDeviceIdentifiers() {
  // A driver without the queries is as unusable as one that reports no device.
  if (!vorn::HasDeviceIdentifierQueries()) return std::nullopt;
  GLDeviceIdentifiers ids;
  GLint deviceCount = 0;
  // Read before the count is known; when the count check below fails, this value is dropped with
  // the result.
  glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, ids.driverUUID.data());
  glGetIntegerv(GL_NUM_DEVICE_UUIDS_EXT, &deviceCount);
  // A count of zero or a negative value means there is no device UUID to read at index 0.
  if (deviceCount < 1) return std::nullopt;
  glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, 0, ids.deviceUUID.data());
  // One glGetError after all three queries. Any of them failing, or an error left pending from
  // earlier, discards the whole result.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    // The enum is printed as its number.
    VORN_WARN("Encountered OpenGL error: " << error);
    return std::nullopt;
  }
  return ids;
}

// Two digits per byte, high nibble first, with no separators. 16 bytes give exactly the 32
// characters reserved, so the string never grows past its first allocation.
std::string FormatUUID(const std::array<uint8_t, 16>& uuid) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : uuid) {
    // For byte 0xA7 (167): 167 >> 4 is 10, giving 'a', and 167 & 15 is 7, giving '7', so the pair
    // reads "a7".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace kavrin
