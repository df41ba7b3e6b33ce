// The kit's plugMain: answers every function code the host uses from the plugin's description.
#include "PluginKit.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace kit {

// Text and file parameters travel as C string pointers; every other type as float bits in the low
// 32 bits.
bool IsTextType(uint32_t type) { return type == Text || type == File; }

// One number and one text for every parameter, in description order, so a parameter index indexes
// both vectors; calling it again resets every value to its default.
void Instance::InitialiseValues(const std::vector<ParameterSpec>& parameters) {
  numbers_.clear();
  texts_.clear();
  for (const ParameterSpec& p : parameters) {
    numbers_.push_back(p.defaultNumber);
    texts_.push_back(p.defaultText);
  }
}

namespace {

// Process-wide state: the description, the info block whose address the host receives, live
// instances keyed by their own address, the ids marked connected, and a mutex that only the call
// log uses.
struct State {
  Plugin plugin;
  Info info{};
  std::map<uint64_t, std::unique_ptr<Instance>> instances;
  std::set<uint64_t> connected;
  std::mutex recordMutex;
};

// Built once on first use and never destroyed. The id is cut to 4 bytes and the name to 16;
// shorter ones leave the rest of each field zero from info{}.
State& Get() {
  static State* state = [] {
    auto* s = new State;
    s->plugin = Describe();
    s->info.apiMajor = s->plugin.apiMajor;
    s->info.apiMinor = s->plugin.apiMinor;
    std::memcpy(s->info.id, s->plugin.id.data(), std::min<size_t>(4, s->plugin.id.size()));
    std::memcpy(s->info.name, s->plugin.name.data(), std::min<size_t>(16, s->plugin.name.size()));
    s->info.type = s->plugin.type;
    return s;
  }();
  return *state;
}

// The host passes pointers as 64-bit integers; 0 becomes nullptr, which callers test before use.
template <typename T>
const T* As(uint64_t input) {
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(input));
}

uint64_t Pointer(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// True when all size bytes are zero.
bool IsZeroed(const char* buffer, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (buffer[i] != 0) return false;
  return true;
}

// What the host handed over, for the call log.
std::string Detail(uint32_t code, uint64_t input) {
  // Only codes whose input points to a known struct get a description; the rest give an empty
  // string, and Record then writes no trailing space.
  std::ostringstream out;
  switch (code) {
    case 18:
    case 23:
      if (const Viewport* v = As<Viewport>(input))
        out << "viewport=" << v->x << "," << v->y << "," << v->width << "," << v->height;
      break;
    case 17:
      if (const ProcessRecord* p = As<ProcessRecord>(input)) {
        out << "fbo=" << p->hostFramebuffer << " inputs=" << p->inputCount;
        for (uint32_t i = 0; i < p->inputCount; ++i) {
          const Texture* t = p->inputs[i];
          out << " " << t->handle << ":" << t->width << "x" << t->height << "/" << t->hardwareWidth << "x"
              << t->hardwareHeight;
        }
      }
      break;
    case 8:
      if (const ParameterValue* v = As<ParameterValue>(input)) {
        out << "index=" << v->index << " bits=" << static_cast<uint32_t>(v->value);
        if (v->index < Get().plugin.parameters.size() && IsTextType(Get().plugin.parameters[v->index].type))
          out << " text=" << (v->value ? As<char>(v->value) : "(null)");
      }
      break;
    case 10: out << "capability=" << input; break;
    case 20:
      if (const double* t = As<double>(input)) {
        char text[40];
        std::snprintf(text, sizeof(text), "time=%.17g", *t);
        out << text;
      }
      break;
    case 38:
      if (const BeatInfo* b = As<BeatInfo>(input)) out << "bpm=" << b->beatsPerMinute << " phase=" << b->barPhase;
      break;
    case 35:
    case 36:
    case 44:
      if (const Element* e = As<Element>(input)) out << "index=" << e->index << " element=" << e->element;
      break;
    case 41:
      if (const Range* r = As<Range>(input))
        out << "index=" << r->index << " min=" << r->minimum << " max=" << r->maximum;
      break;
    case 50:
    case 51:
      if (const StringRequest* r = As<StringRequest>(input))
        out << "index=" << r->index << " capacity=" << r->capacity << (IsZeroed(r->buffer, 256) ? " zeroed" : " dirty");
      break;
    default: break;
  }
  return out.str();
}

void Record(uint32_t code, uint64_t input, uint64_t instance) {
  // The log is off unless the variable names a path; it is read on every call. Each call appends
  // one line: plugin name, code, input, instance, then the detail.
  const char* path = std::getenv("KAVRIN_PLUGIN_CALL_LOG");
  if (!path || !path[0]) return;
  State& s = Get();
  std::string detail = Detail(code, input);
  // The detail is built before locking; the lock keeps appends from several threads from mixing.
  std::lock_guard lock(s.recordMutex);
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %u %llu %llu%s%s\n", s.plugin.name.c_str(), code, static_cast<unsigned long long>(input),
                 static_cast<unsigned long long>(instance), detail.empty() ? "" : " ", detail.c_str());
    std::fclose(f);
  }
}

// Every numeric answer passes through here; with junkHighHalf the upper 32 bits carry a fixed
// non-zero pattern, so only the low half holds the answer. Failure is all 32 low bits set.
uint64_t Value(uint32_t value) { return value | (Get().plugin.junkHighHalf ? 0xA5A5A5A500000000ull : 0); }
// Floats are answered as their bit pattern: 0.5f gives 0x3F000000 in the low half.
uint64_t FloatValue(float value) { return Value(std::bit_cast<uint32_t>(value)); }
uint64_t Failure() { return Value(0xFFFFFFFFu); }

// nullptr for an index past the last parameter, which callers turn into Failure.
const ParameterSpec* Parameter(uint64_t index) {
  const auto& params = Get().plugin.parameters;
  return index < params.size() ? &params[index] : nullptr;
}

// Empty text is answered as Failure, so a parameter with no group or display name reports that
// instead of writing an empty string. Otherwise the text is cut to capacity characters and
// terminated.
uint64_t CopyInto(const StringRequest* request, const std::string& text) {
  if (!request || !request->buffer || text.empty()) return Failure();
  size_t n = std::min<size_t>(text.size(), request->capacity);
  std::memcpy(request->buffer, text.data(), n);
  request->buffer[n] = '\0';
  return Value(0);
}

// Calls with instance 0: questions about the plugin as a whole, instance creation and connection.
uint64_t Global(uint32_t code, uint64_t input) {
  State& s = Get();
  switch (code) {
    // The address of the info block filled in by Get.
    case 0: return Pointer(&s.info);
    case 2: s.plugin.deinitialise(); return Value(0);
    case 34: return s.plugin.initialise() ? Value(0) : Failure();
    case 4: return Value(static_cast<uint32_t>(s.plugin.parameters.size()));
    // Only capability 5 is answered yes, and only by plugins that set takesTime; every other
    // capability gets 0.
    case 10: return Value(input == 5 && s.plugin.takesTime ? 1 : 0);
    case 5: {
      const ParameterSpec* p = Parameter(input);
      // Names are returned as pointers into the description held by State.
      return p ? Pointer(p->name.c_str()) : Failure();
    }
    case 15: {
      const ParameterSpec* p = Parameter(input);
      return p ? Value(p->type) : Failure();
    }
    case 41: {
      // The range is written back into the host's struct, and only for parameters that set
      // answersRange.
      auto* range = reinterpret_cast<Range*>(static_cast<uintptr_t>(input));
      const ParameterSpec* p = range ? Parameter(range->index) : nullptr;
      if (!p || !p->answersRange) return Failure();
      range->minimum = p->minimum;
      range->maximum = p->maximum;
      return Value(0);
    }
    case 43: {
      const ParameterSpec* p = Parameter(input);
      return p ? Value(static_cast<uint32_t>(p->extensions.size())) : Failure();
    }
    case 44: {
      const Element* e = As<Element>(input);
      const ParameterSpec* p = e ? Parameter(e->index) : nullptr;
      if (!p || e->element >= p->extensions.size()) return Failure();
      return Pointer(p->extensions[e->element].c_str());
    }
    case 50: {
      const StringRequest* r = As<StringRequest>(input);
      const ParameterSpec* p = r ? Parameter(r->index) : nullptr;
      return p ? CopyInto(r, p->group) : Failure();
    }
    case 18: {
      // Values are set to defaults and the viewport given before Create, so Create can use both.
      // On any failure 0 is returned and the unique_ptr deletes the instance. The id is the
      // instance's address, so it differs between live instances.
      std::unique_ptr<Instance> instance = s.plugin.create();
      if (!instance) return 0;
      instance->InitialiseValues(s.plugin.parameters);
      if (const Viewport* v = As<Viewport>(input)) instance->Resize(*v);
      if (!instance->Create()) return 0;
      uint64_t id = Pointer(instance.get());
      s.instances[id] = std::move(instance);
      return id;
    }
    // Only a live instance can be connected; connecting twice keeps one entry. Disconnecting fails
    // when the id was not connected.
    case 21:
      if (!s.instances.count(input)) return Failure();
      s.connected.insert(input);
      return Value(0);
    case 22:
      if (!s.connected.erase(input)) return Failure();
      return Value(0);
    default: return Failure();
  }
}

// An id that is not a live instance fails for every code, the destroy code included.
uint64_t ForInstance(uint32_t code, uint64_t input, uint64_t id) {
  State& s = Get();
  auto it = s.instances.find(id);
  if (it == s.instances.end()) return Failure();
  Instance& instance = *it->second;
  switch (code) {
    case 19:
      // Erasing the map entry destroys the instance, running its destructor, which deletes its GL
      // objects.
      s.connected.erase(id);
      s.instances.erase(it);
      return Value(0);
    case 23:
      if (const Viewport* v = As<Viewport>(input)) instance.Resize(*v);
      return Value(0);
    case 17:
      if (const ProcessRecord* p = As<ProcessRecord>(input)) instance.Process(*p);
      return Value(0);
    case 20:
      // Taken even from a host that was told no, so a test plugin can see that it came.
      if (const double* t = As<double>(input)) instance.SetTime(*t);
      return s.plugin.takesTime ? Value(0) : Failure();
    case 38:
      if (const BeatInfo* b = As<BeatInfo>(input)) instance.SetBeat(*b);
      return Value(0);
    case 6: {
      const ParameterSpec* p = Parameter(input);
      if (!p) return Failure();
      // Defaults come from the description, not from the instance's current values.
      return IsTextType(p->type) ? Pointer(p->defaultText.c_str()) : FloatValue(p->defaultNumber);
    }
    case 9: {
      const ParameterSpec* p = Parameter(input);
      if (!p) return Failure();
      // Here input is the parameter index itself.
      return IsTextType(p->type) ? Pointer(instance.TextValue(static_cast<uint32_t>(input)).c_str())
                                 : FloatValue(instance.Number(static_cast<uint32_t>(input)));
    }
    case 8: {
      const ParameterValue* v = As<ParameterValue>(input);
      const ParameterSpec* p = v ? Parameter(v->index) : nullptr;
      if (!p) return Failure();
      // A null text pointer is stored as an empty string. A number is read from the low 32 bits
      // only, so anything in the high half is ignored.
      if (IsTextType(p->type))
        instance.SetText(v->index, v->value ? As<char>(v->value) : "");
      else
        instance.SetNumber(v->index, std::bit_cast<float>(static_cast<uint32_t>(v->value)));
      return Value(0);
    }
    case 31: {
      const ParameterSpec* p = Parameter(input);
      return p ? Value(static_cast<uint32_t>(p->elements.size())) : Failure();
    }
    case 35:
    case 36: {
      const Element* e = As<Element>(input);
      const ParameterSpec* p = e ? Parameter(e->index) : nullptr;
      if (!p || e->element >= p->elements.size()) return Failure();
      const ElementSpec& element = p->elements[e->element];
      // Code 35 answers the element's name, 36 its value.
      return code == 35 ? Pointer(element.name.c_str()) : FloatValue(element.value);
    }
    case 45: {
      const ParameterSpec* p = Parameter(input);
      return p ? Value(p->visible ? 1 : 0) : Failure();
    }
    case 51: {
      const StringRequest* r = As<StringRequest>(input);
      const ParameterSpec* p = r ? Parameter(r->index) : nullptr;
      return p ? CopyInto(r, p->displayName) : Failure();
    }
    default: return Failure();
  }
}

}  // namespace

// nullptr when the id is not a live instance.
Instance* FindInstance(uint64_t id) {
  auto it = Get().instances.find(id);
  return it == Get().instances.end() ? nullptr : it->second.get();
}

}  // namespace kit

// Every call goes through Get, so the first call builds the state. The call is logged if asked,
// then intercept may answer any code first; nullopt falls through to normal handling. Instance 0
// goes to Global, any other id to ForInstance.
KIT_EXPORT uint64_t plugMain(uint32_t code, uint64_t input, uint64_t instance) {
  kit::State& s = kit::Get();
  if (s.plugin.recordCalls) kit::Record(code, input, instance);
  if (s.plugin.intercept)
    if (std::optional<uint64_t> answer = s.plugin.intercept(code, input, instance)) return *answer;
  return instance == 0 ? kit::Global(code, input) : kit::ForInstance(code, input, instance);
}
