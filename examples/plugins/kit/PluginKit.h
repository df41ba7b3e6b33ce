// A small FFGL plugin kit: a plugin describes itself and its parameters, the kit answers plugMain.
// Test and example plugins compile it in; it declares the records itself so it checks the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define KIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace kit {

struct Info {
  uint32_t apiMajor;
  uint32_t apiMinor;
  char id[4];
  char name[16];
  uint32_t type;
};
struct Viewport {
  uint32_t x, y, width, height;
};
struct Texture {
  uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
struct ProcessRecord {
  uint32_t inputCount;
  Texture** inputs;
  uint32_t hostFramebuffer;
};
struct ParameterValue {
  uint32_t index;
  uint64_t value;
};
struct StringRequest {
  uint32_t index;
  char* buffer;
  uint32_t capacity;
};
struct Range {
  uint32_t index;
  float minimum, maximum;
};
struct Element {
  uint32_t index, element;
};
// Code 38's record.
struct BeatInfo {
  float beatsPerMinute;
  float barPhase;
};
static_assert(sizeof(Info) == 32 && offsetof(Info, type) == 28);
static_assert(sizeof(ProcessRecord) == 24 && offsetof(ProcessRecord, hostFramebuffer) == 16);
static_assert(sizeof(ParameterValue) == 16 && sizeof(StringRequest) == 24 && offsetof(StringRequest, capacity) == 16);
static_assert(sizeof(BeatInfo) == 8 && sizeof(Range) == 12 && sizeof(Element) == 8 && sizeof(Texture) == 20 &&
              sizeof(Viewport) == 16);

enum PluginType : uint32_t { Effect = 0, Source = 1, Mixer = 2 };
enum ParameterType : uint32_t {
  Boolean = 0,
  Event = 1,
  Red = 2,
  Green = 3,
  Blue = 4,
  Standard = 10,
  Option = 11,
  File = 14,
  Text = 100,
  Hue = 200,
  Saturation = 201,
  Brightness = 202,
  Alpha = 203,
};

constexpr uint64_t Fail = 0xFFFFFFFFu;
constexpr uint64_t Success = 0;

struct ElementSpec {
  std::string name;
  float value;
};

struct ParameterSpec {
  std::string name;
  uint32_t type = Standard;
  float defaultNumber = 0.0f;
  std::string defaultText;  // text and file parameters
  float minimum = 0.0f;
  float maximum = 1.0f;
  bool answersRange = true;
  std::string group;        // empty: no group (code 50 fails)
  std::string displayName;  // empty: none (code 51 fails)
  bool visible = true;
  std::vector<ElementSpec> elements;    // option parameters
  std::vector<std::string> extensions;  // file parameters, without the dot
};

bool IsTextType(uint32_t type);

// One instance. The kit keeps the parameter values; the plugin reads them while processing.
class Instance {
 public:
  virtual ~Instance() = default;
  // Creates OpenGL resources; false makes instantiation fail.
  virtual bool Create() { return true; }
  virtual void Resize(const Viewport& viewport) { viewport_ = viewport; }
  virtual void Process(const ProcessRecord& record) { (void)record; }
  // Code 20 (in the unit the host sends) and code 38.
  virtual void SetTime(double time) { time_ = time; }
  virtual void SetBeat(const BeatInfo& beat) { beat_ = beat; }

  float Number(uint32_t index) const { return numbers_[index]; }
  const std::string& TextValue(uint32_t index) const { return texts_[index]; }
  const Viewport& CurrentViewport() const { return viewport_; }
  // The latest time and beat the host sent; 0 and 120 beats per minute before any.
  double HostTime() const { return time_; }
  const BeatInfo& Beat() const { return beat_; }

  // Used by the kit.
  void InitialiseValues(const std::vector<ParameterSpec>& parameters);
  void SetNumber(uint32_t index, float value) { numbers_[index] = value; }
  void SetText(uint32_t index, std::string text) { texts_[index] = std::move(text); }

 protected:
  Viewport viewport_{0, 0, 0, 0};
  double time_ = 0.0;
  BeatInfo beat_{120.0f, 0.0f};

 private:
  std::vector<float> numbers_;
  std::vector<std::string> texts_;
};

struct Plugin {
  std::string id;    // up to 4 bytes
  std::string name;  // up to 16 bytes
  uint32_t type = Effect;
  uint32_t apiMajor = 2;
  uint32_t apiMinor = 1;
  std::vector<ParameterSpec> parameters;
  std::function<std::unique_ptr<Instance>()> create = [] { return std::make_unique<Instance>(); };
  // Code 34 and code 2.
  std::function<bool()> initialise = [] { return true; };
  std::function<void()> deinitialise = [] {};
  // The answer to code 10 for capability 5 (set time): whether the host is asked to send code 20.
  bool takesTime = false;
  // Appends every call to the file named by KAVRIN_PLUGIN_CALL_LOG.
  bool recordCalls = false;
  // Puts a pattern in the meaningless high half of 32-bit results.
  bool junkHighHalf = false;
  // Answers a call in place of the kit when it returns a value (after recording).
  std::function<std::optional<uint64_t>(uint32_t code, uint64_t input, uint64_t instance)> intercept;
};

// Defined by each plugin; called once, on the first plugMain call.
Plugin Describe();

// The live instance for an identifier, or null.
Instance* FindInstance(uint64_t id);

}  // namespace kit
