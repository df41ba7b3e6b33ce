// The check run's report texts, the image comparison and the PNG files.
#include "app/CheckReport.h"

#include <stb_image_write.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "app/CallWatchdog.h"
#include "app/CrashReport.h"
#include "app/StopSignals.h"
#include "platform/File.h"
#include "platform/Log.h"

namespace kavrin {

namespace {

// Four decimals in fixed notation, so 1.5 gives "1.5000". A value whose fixed text needs more than
// the 32 bytes, such as 1e30, comes out as "0".
std::string Number(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 4);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

// The shortest text that reads back as the same double.
std::string ExactNumber(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

// Each item goes through JsonString, joined by ", "; an empty list gives "[]".
std::string StringArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + JsonString(items[i]);
  return out + "]";
}

// Milliseconds with four decimals and the sample count, in one line of a JSON object.
std::string Timing(const TimingSummary& t) {
  return "{\"minMs\": " + Number(t.minMs) + ", \"medianMs\": " + Number(t.medianMs) +
         ", \"maxMs\": " + Number(t.maxMs) + ", \"lastMs\": " + Number(t.lastMs) +
         ", \"samples\": " + std::to_string(t.samples) + "}";
}

// Every member but the crash, the result and the exit code, each line ending in ",\n".
std::string Members(const CheckReportData& d) {
  // The object stays open and its last member ends in a comma, so each caller appends at least one
  // more member and the closing brace itself.
  std::string out = "{\n";
  out += "  \"plugin\": {\"path\": " + JsonString(d.pluginPath) + ", \"loaded\": " + (d.loaded ? "true" : "false") +
         ", \"name\": " + JsonString(d.name) + ", \"uniqueId\": " + JsonString(d.uniqueId) +
         ", \"version\": " + JsonString(d.version) + ", \"type\": " + JsonString(d.type) + "},\n";
  out += "  \"size\": {\"width\": " + std::to_string(d.width) + ", \"height\": " + std::to_string(d.height) + "},\n";
  out += "  \"frames\": {\"requested\": " + std::to_string(d.framesRequested) +
         ", \"rendered\": " + std::to_string(d.framesRendered) + "},\n";
  out += "  \"sweep\": " + std::string(d.sweep ? "true" : "false") + ",\n";
  const CheckClock& c = d.clock;
  // Clock values use ExactNumber so they read back as the same doubles, unlike the four-decimal
  // timings.
  out += "  \"clock\": {\"start\": " + ExactNumber(c.start) + ", \"frameRate\": " + ExactNumber(c.frameRate) +
         ", \"unit\": " + JsonString(c.unit) + ", \"tempo\": " + ExactNumber(c.tempo) +
         ", \"realTime\": " + (c.realTime ? "true" : "false") +
         ", \"pluginTakesTime\": " + (c.pluginTakesTime ? "true" : "false") +
         ", \"lastTime\": " + ExactNumber(c.lastTime) + ", \"lastBarPhase\": " + ExactNumber(c.lastBarPhase) + "},\n";
  // An empty array closes on the same line as "[]". Otherwise each element takes its own indented
  // line and the array closes on a line of its own, as do the arrays below.
  out += "  \"parameters\": [";
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    const CheckParameter& p = d.parameters[i];
    out += std::string(i ? "," : "") + "\n    {\"name\": " + JsonString(p.name) + ", \"type\": " + JsonString(p.type) +
           ", \"value\": " + JsonString(p.value) + "}";
  }
  out += d.parameters.empty() ? "],\n" : "\n  ],\n";
  out += "  \"problems\": " + StringArray(d.problems) + ",\n";
  out += "  \"violations\": [";
  // Each violation's frames are ranges: (3, 5) and (9, 9) give frames [[3, 5], [9, 9]], firstFrame
  // 3 and lastFrame 9. Both are 0 when there are no ranges.
  for (size_t i = 0; i < d.violations.size(); ++i) {
    const CheckViolation& v = d.violations[i];
    std::string ranges = "[";
    for (size_t r = 0; r < v.frames.size(); ++r)
      ranges += std::string(r ? ", " : "") + "[" + std::to_string(v.frames[r].first) + ", " +
                std::to_string(v.frames[r].second) + "]";
    ranges += "]";
    out += std::string(i ? "," : "") + "\n    {\"message\": " + JsonString(v.message) +
           ", \"frameCount\": " + std::to_string(v.frameCount) +
           ", \"firstFrame\": " + std::to_string(v.frames.empty() ? 0 : v.frames.front().first) +
           ", \"lastFrame\": " + std::to_string(v.frames.empty() ? 0 : v.frames.back().second) +
           ", \"frames\": " + ranges + ", \"firstParameters\": " + StringArray(v.firstParameters) + "}";
  }
  out += d.violations.empty() ? "],\n" : "\n  ],\n";
  out += "  \"log\": " + StringArray(d.log) + ",\n";
  out += "  \"logDropped\": " + std::to_string(d.logDropped) + ",\n";
  out += "  \"debugMessages\": [";
  for (size_t i = 0; i < d.debugMessages.size(); ++i) {
    const DebugMessageRecord& m = d.debugMessages[i];
    // Source, type, id and severity are written as plain integers, not as names.
    out += std::string(i ? "," : "") + "\n    {\"text\": " + JsonString(m.text) + ", \"call\": " + JsonString(m.call) +
           ", \"source\": " + std::to_string(m.source) + ", \"type\": " + std::to_string(m.type) +
           ", \"id\": " + std::to_string(m.id) + ", \"severity\": " + std::to_string(m.severity) +
           ", \"count\": " + std::to_string(m.count) + ", \"firstFrame\": " + std::to_string(m.firstFrame) + "}";
  }
  out += d.debugMessages.empty() ? "],\n" : "\n  ],\n";
  out += "  \"timing\": {\"cpu\": " + Timing(d.cpu) + ", \"gpu\": " + Timing(d.gpu) + "},\n";
  // An empty path is written as null rather than as an empty string.
  out += "  \"output\": " + (d.output.empty() ? std::string("null") : JsonString(d.output)) + ",\n";
  // Without a comparison the member is still written, as null, so the comparison key is written in
  // every case.
  if (const auto& c = d.comparison) {
    out += "  \"comparison\": {\"reference\": " + JsonString(c->reference) +
           ", \"tolerance\": " + std::to_string(c->tolerance) +
           ", \"sizeMatches\": " + (c->sizeMatches ? "true" : "false") + ", \"width\": " + std::to_string(c->width) +
           ", \"height\": " + std::to_string(c->height) + ", \"referenceWidth\": " + std::to_string(c->referenceWidth) +
           ", \"referenceHeight\": " + std::to_string(c->referenceHeight) +
           ", \"differingPixels\": " + std::to_string(c->differingPixels) +
           ", \"diffImage\": " + (c->diffImage.empty() ? std::string("null") : JsonString(c->diffImage)) + "},\n";
  } else {
    out += "  \"comparison\": null,\n";
  }
  const auto pathOrNull = [](const std::string& path) { return path.empty() ? std::string("null") : JsonString(path); };
  // "follows" is derived, not stored: it is true exactly when no pixel differed from the instance
  // created at the new size.
  if (const auto& r = d.resizeCheck) {
    out += "  \"resizeCheck\": {\"width\": " + std::to_string(r->width) + ", \"height\": " + std::to_string(r->height) +
           ", \"atFrame\": " + std::to_string(r->atFrame) +
           ", \"follows\": " + (r->differingPixels == 0 ? "true" : "false") +
           ", \"differingPixels\": " + std::to_string(r->differingPixels) +
           ", \"resizedImage\": " + pathOrNull(r->resizedImage) + ", \"createdImage\": " + pathOrNull(r->createdImage) +
           "},\n";
  } else {
    out += "  \"resizeCheck\": null,\n";
  }
  out += "  \"instanceCheck\": [";
  for (size_t i = 0; i < d.instanceCheck.size(); ++i) {
    const CheckInstanceResult& r = d.instanceCheck[i];
    // "interferes" is true for any nonzero count of differing pixels.
    out += std::string(i ? "," : "") + "\n    {\"instance\": " + std::to_string(r.instance) +
           ", \"values\": " + StringArray(r.values) + ", \"interferes\": " + (r.differingPixels ? "true" : "false") +
           ", \"differingPixels\": " + std::to_string(r.differingPixels) +
           ", \"sideBySideImage\": " + pathOrNull(r.sideBySideImage) + ", \"aloneImage\": " + pathOrNull(r.aloneImage) +
           "}";
  }
  out += d.instanceCheck.empty() ? "],\n" : "\n  ],\n";
  return out;
}

// Three decimals for the summary text, so 2.5 gives "2.500 ms".
std::string Milliseconds(double value) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(3);
  out << value << " ms";
  return out.str();
}

}  // namespace

// Unlisted codes from kExitSignalBase + 1 up to kExitSignalBase + 64 read as "interrupted".
// kExitSignalBase itself and every other unlisted code read as "failed".
std::string_view CheckResultName(int exitCode) {
  switch (exitCode) {
    case 0: return "clean";
    case kExitCheckFindings: return "findings";
    case kExitCheckNotLoadable: return "not loadable";
    case kExitPluginCrashed: return "crashed";
    case kExitCheckUnusable: return "unusable";
    case kExitPluginHung: return "hung";
    default: return exitCode > kExitSignalBase && exitCode <= kExitSignalBase + 64 ? "interrupted" : "failed";
  }
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    // The cast keeps bytes from 0x80 up from being negative, which would send them into the
    // control-character branch.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The exit code is the last member, with no comma, before the closing brace that Members left out.
std::string FormatReport(const CheckReportData& data, int exitCode) {
  return Members(data) + "  \"crash\": null,\n  \"result\": " + JsonString(CheckResultName(exitCode)) +
         ",\n  \"exitCode\": " + std::to_string(exitCode) + "\n}\n";
}

// Leaves the crash object open after its frame and parameters, ending in ", ", so the rest of the
// crash members can be appended once the fault is known.
std::string FormatCrashPrefix(const CheckReportData& data, uint64_t frame, const std::vector<std::string>& parameters) {
  return Members(data) + "  \"crash\": {\"frame\": " + std::to_string(frame) +
         ", \"parameters\": " + StringArray(parameters) + ", ";
}

std::string FormatHungReport(const std::string& crashPrefix, const HungCallReport& call, int exitCode) {
  // Without a prefix the document opens here and holds only crash, result and exitCode.
  std::string out = crashPrefix.empty() ? "{\n  \"crash\": {" : crashPrefix;
  // A hang has no signal and no backtrace, so these are written as null and an empty array. The
  // limit goes through FormatSeconds, so 10 gives 10 and 0.5 gives 0.5.
  out += "\"plugin\": " + JsonString(call.plugin) +
         ", \"signal\": null, \"fault\": \"hung\", \"code\": " + std::to_string(call.code) +
         ", \"call\": " + JsonString(call.call) + ", \"instance\": " + std::to_string(call.instance) +
         ", \"timeoutSeconds\": " + FormatSeconds(call.seconds) +
         ", \"backtrace\": []},\n  \"result\": " + JsonString(CheckResultName(exitCode)) +
         ",\n  \"exitCode\": " + std::to_string(exitCode) + "\n}\n";
  return out;
}

// The opening line depends on whether the plugin loaded. Next come the problems indented two
// spaces, the caller's message, the parameters as quoted -SetParameter options and the result.
std::vector<std::string> FormatHungSummary(const CheckReportData& d, const std::string& message,
                                           const std::vector<std::string>& parameters, int exitCode) {
  std::vector<std::string> lines;
  if (d.loaded)
    lines.push_back("Kavrin check of '" + d.name + "' (" + d.uniqueId + ", FFGL " + d.version + ", " + d.type +
                    ") at " + std::to_string(d.width) + "x" + std::to_string(d.height) + ": " +
                    std::to_string(d.framesRendered) + " of " + std::to_string(d.framesRequested) + " frames.");
  else
    lines.push_back("Kavrin check of '" + d.pluginPath + "': the plugin hung while it was loaded.");
  for (const std::string& problem : d.problems) lines.push_back("  " + problem);
  lines.push_back(message);
  if (!parameters.empty()) {
    std::string line = "Parameters at that call:";
    for (const std::string& p : parameters) line += " -SetParameter \"" + p + "\"";
    lines.push_back(line);
  }
  lines.push_back("Result: " + std::string(CheckResultName(exitCode)) + " (exit code " + std::to_string(exitCode) +
                  ").");
  return lines;
}

// The frame, violation, debug and timing lines appear only for a loaded plugin. The output,
// comparison, resize and instance lines appear whenever their data is present.
std::vector<std::string> FormatSummary(const CheckReportData& d, int exitCode) {
  std::vector<std::string> lines;
  if (d.loaded) {
    lines.push_back("Kavrin check of '" + d.name + "' (" + d.uniqueId + ", FFGL " + d.version + ", " + d.type +
                    ") at " + std::to_string(d.width) + "x" + std::to_string(d.height) + ": " +
                    std::to_string(d.framesRendered) + " of " + std::to_string(d.framesRequested) + " frames" +
                    (d.sweep ? ", parameters swept." : "."));
  } else {
    lines.push_back("Kavrin check of '" + d.pluginPath + "': the plugin could not be loaded.");
  }
  for (const std::string& problem : d.problems) lines.push_back("  " + problem);
  if (d.loaded) {
    if (d.violations.empty()) lines.push_back("State violations: none.");
    for (const CheckViolation& v : d.violations) {
      std::string line = "State violation on " + std::to_string(v.frameCount) + " frames (first " +
                         std::to_string(v.frames.empty() ? 0 : v.frames.front().first) + "): " + v.message;
      // First parameters are listed only in a sweep, and only when there are some.
      if (d.sweep && !v.firstParameters.empty()) {
        line += " First with:";
        for (const std::string& p : v.firstParameters) line += " -SetParameter \"" + p + "\"";
      }
      lines.push_back(line);
    }
    // Only the count of kinds and the first kind's text go into the summary; the report's
    // debugMessages array holds each kind.
    if (!d.debugMessages.empty())
      lines.push_back("OpenGL debug messages: " + std::to_string(d.debugMessages.size()) +
                      " kinds, first: " + d.debugMessages.front().text);
    lines.push_back("Plugin time per frame: CPU min " + Milliseconds(d.cpu.minMs) + ", median " +
                    Milliseconds(d.cpu.medianMs) + ", max " + Milliseconds(d.cpu.maxMs) + "; GPU min " +
                    Milliseconds(d.gpu.minMs) + ", median " + Milliseconds(d.gpu.medianMs) + ", max " +
                    Milliseconds(d.gpu.maxMs) + ".");
  }
  if (!d.output.empty()) lines.push_back("Output written to " + d.output + ".");
  // A size mismatch gets its own line with both sizes. Otherwise the line gives the count of
  // pixels over the tolerance, with the difference image when its path is set.
  if (const auto& c = d.comparison) {
    if (!c->sizeMatches)
      lines.push_back("Comparison with " + c->reference + ": the sizes differ (output " + std::to_string(c->width) +
                      "x" + std::to_string(c->height) + ", reference " + std::to_string(c->referenceWidth) + "x" +
                      std::to_string(c->referenceHeight) + ").");
    else
      lines.push_back("Comparison with " + c->reference + ": " + std::to_string(c->differingPixels) +
                      " pixels differ by more than " + std::to_string(c->tolerance) +
                      (c->diffImage.empty() ? "." : " (difference image " + c->diffImage + ")."));
  }
  if (const auto& r = d.resizeCheck) {
    const std::string size = std::to_string(r->width) + "x" + std::to_string(r->height);
    if (r->differingPixels == 0)
      lines.push_back("Resize check to " + size + " from frame " + std::to_string(r->atFrame) +
                      ": the plugin follows a resize.");
    else
      lines.push_back(
          "Resize check to " + size + " from frame " + std::to_string(r->atFrame) +
          ": the plugin does not follow a resize; " + std::to_string(r->differingPixels) +
          " pixels differ from an instance created at that size (" +
          (r->resizedImage.empty() ? std::string("images not written") : r->resizedImage + ", " + r->createdImage) +
          ").");
  }
  // One line per interfering instance, each with its values, or a single line when none
  // interferes.
  if (!d.instanceCheck.empty()) {
    const std::string count = std::to_string(d.instanceCheck.size());
    bool any = false;
    for (const CheckInstanceResult& r : d.instanceCheck) {
      if (r.differingPixels == 0) continue;
      any = true;
      std::string line = "Instance check: instances interfere: instance " + std::to_string(r.instance) + " of " +
                         count + " draws " + std::to_string(r.differingPixels) +
                         " pixels unlike a lone instance with its values (does the plugin keep per-instance state in "
                         "globals?). Its values:";
      for (const std::string& value : r.values) line += " -SetParameter \"" + value + "\"";
      lines.push_back(line);
    }
    if (!any) lines.push_back("Instance check with " + count + " instances: each draws as it does alone.");
  }
  lines.push_back("Result: " + std::string(CheckResultName(exitCode)) + " (exit code " + std::to_string(exitCode) +
                  ").");
  return lines;
}

// Sizes must match or there is no result. A pixel differs when any channel, alpha included, is off
// by more than the tolerance. With tolerance 2, (10, 20, 30, 255) against (13, 20, 30, 255) is off
// by 3 and is painted opaque magenta. A matching (10, 20, 30) becomes (3, 6, 10) opaque, a
// darkened copy that the marks stand out from.
std::optional<ImageDifference> CompareImages(const RgbaImage& output, const RgbaImage& reference, int tolerance) {
  if (output.width != reference.width || output.height != reference.height) return std::nullopt;
  ImageDifference difference;
  difference.image.width = output.width;
  difference.image.height = output.height;
  difference.image.rgba.resize(output.rgba.size());
  for (size_t i = 0; i + 3 < output.rgba.size(); i += 4) {
    bool differs = false;
    // The loop condition i + 3 < size keeps to whole pixels. The byte operands are promoted to
    // int, so the subtraction can go negative before std::abs.
    for (size_t c = 0; c < 4; ++c)
      differs = differs || std::abs(output.rgba[i + c] - reference.rgba[i + c]) > tolerance;
    uint8_t* out = &difference.image.rgba[i];
    if (differs) {
      ++difference.differingPixels;
      out[0] = 255, out[1] = 0, out[2] = 255, out[3] = 255;
    } else {
      for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(output.rgba[i + c] / 3);
      out[3] = 255;
    }
  }
  return difference;
}

// Encodes into memory through the callback, which appends each chunk to png, then writes the file
// in one call. An empty image is refused before encoding, and each failure is logged and returns
// false.
bool WritePngFile(const std::string& path, const RgbaImage& image) {
  std::vector<uint8_t> png;
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  if (image.width == 0 || image.height == 0 ||
      !stbi_write_png_to_func(append, &png, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                              image.rgba.data(), static_cast<int>(image.width * 4))) {
    VORN_ERROR("Failed encoding PNG image for " << path);
    return false;
  }
  if (!vorn::File::WriteAll(path, png.data(), png.size())) {
    VORN_ERROR("Failed writing " << path);
    return false;
  }
  return true;
}

// Places the image beside the report, or beside the output when there is no report, with the
// suffix diff.
std::string DiffImagePath(const std::string& report, const std::string& output) {
  return BesideReportPath(report, output, "diff");
}

std::string BesideReportPath(const std::string& report, const std::string& output, const std::string& suffix) {
  const std::string& beside = !report.empty() ? report : output;
  if (beside.empty()) return "kavrin-check." + suffix + ".png";
  const size_t slash = beside.find_last_of('/');
  const size_t dot = beside.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? beside.substr(0, dot) : beside) + "." + suffix + ".png";
}

}  // namespace kavrin
