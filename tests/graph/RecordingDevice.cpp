// The recording device and the readers of what it recorded.
#include "RecordingDevice.h"

#include <algorithm>
#include <sstream>

namespace vorn::test {

namespace {

// A command buffer here is just the address of a heap char the device owns, and it is never
// dereferenced.
VulkanCommandBuffer* AsCommands(char* token) { return reinterpret_cast<VulkanCommandBuffer*>(token); }

// A commands value of -1 marks a step tied to no buffer. Number also returns -1 for a buffer this
// device did not make.
RecordingDevice::Step MakeStep(RecordingDevice::Step::Kind kind, int commands = -1) {
  RecordingDevice::Step step;
  step.kind = kind;
  step.commands = commands;
  return step;
}

}  // namespace

// Engine images and transient images created by CreateImage share one table. That lets
// DescribeImage and Resolves see both kinds.
ImageHandle RecordingDevice::AddEngineImage(const ImageDescription& description) {
  return images_.Insert(std::make_unique<ImageDescription>(description));
}

SemaphoreHandle RecordingDevice::AddSemaphore() { return semaphores_.Insert(std::make_unique<char>()); }

std::optional<ImageDescription> RecordingDevice::DescribeImage(const ImageHandle& image) const {
  const ImageDescription* description = images_.Lookup(image);
  if (!description) return std::nullopt;
  return *description;
}

// When this is true, registration gets null and logs its semaphore failure.
std::shared_ptr<VulkanSemaphore> RecordingDevice::CreateReleaseAcquireSemaphore() {
  if (failSemaphores) return nullptr;
  // Nothing here dereferences a semaphore: distinct addresses owned by nobody are enough.
  tokens_.push_back(std::make_unique<char>());
  // This is the aliasing constructor with an empty owner, so no copy ever deletes the pointer.
  // tokens_ keeps the char alive as long as the device lives.
  return std::shared_ptr<VulkanSemaphore>(std::shared_ptr<void>(),
                                          reinterpret_cast<VulkanSemaphore*>(tokens_.back().get()));
}

// Creating a fence marks it active and not yet sent. Only a fenced Submit marks it sent.
bool RecordingDevice::CreateOutputFence() {
  if (failFence) return false;
  ++fencesCreated;
  fenceActive_ = true;
  fenceSubmitted_ = false;
  return true;
}

// Each release records, in order, the submitted flag the graph passed in, and clears both fence
// states.
void RecordingDevice::ReleaseOutputFence(bool submitted) {
  fenceReleases.push_back(submitted);
  fenceActive_ = false;
  fenceSubmitted_ = false;
}

// allocated_[i] records the queue of buffer i, and i is also the number that Number returns for
// it.
VulkanCommandBuffer* RecordingDevice::AllocateCommands(Queue queue) {
  commandTokens_.push_back(std::make_unique<char>());
  allocated_.push_back(queue);
  return AsCommands(commandTokens_.back().get());
}

// This is a linear search, so the first buffer allocated is #0 and the second #1.
int RecordingDevice::Number(const VulkanCommandBuffer& commands) const {
  for (size_t i = 0; i < commandTokens_.size(); ++i) {
    if (AsCommands(commandTokens_[i].get()) == &commands) return static_cast<int>(i);
  }
  return -1;
}

bool RecordingDevice::BeginCommands(VulkanCommandBuffer& commands) {
  steps_.push_back(MakeStep(Step::Begin, Number(commands)));
  return true;
}

bool RecordingDevice::EndCommands(VulkanCommandBuffer& commands) {
  steps_.push_back(MakeStep(Step::End, Number(commands)));
  return true;
}

// When the flag is set, this fails before the record is touched. Otherwise the new image goes into
// images_, so Resolves later finds record.createdImage.
bool RecordingDevice::CreateImage(FrameGraphImage image, FrameGraphImageRecord& record) {
  if (failImageCreation) return false;
  record.createdImage = images_.Insert(std::make_unique<ImageDescription>(record.description));
  Step step = MakeStep(Step::CreateImage);
  step.image = image;
  steps_.push_back(std::move(step));
  return true;
}

// An outputImage pointer resolves with no lookup. Otherwise a transient record is looked up by
// createdImage and any other kind by externalImage, so a forgotten engine image stops resolving.
bool RecordingDevice::Resolves(const FrameGraphImageRecord& record) const {
  if (record.outputImage != nullptr) return true;
  const ImageHandle& handle =
      record.kind == FrameGraphImageRecord::Transient ? record.createdImage : record.externalImage;
  return images_.Lookup(handle) != nullptr;
}

void RecordingDevice::RecordBarrier(VulkanCommandBuffer& commands, const ImageBarrier& barrier,
                                    const FrameGraphImageRecord& record) {
  static_cast<void>(record);
  Step step = MakeStep(Step::Barrier, Number(commands));
  step.barrier = barrier;
  steps_.push_back(std::move(step));
}

bool RecordingDevice::RecordPass(VulkanCommandBuffer& commands, PassRecord& pass,
                                 const std::vector<const FrameGraphImageRecord*>& targets, const InputImageMap& inputs,
                                 FrameBlackboard& blackboard) {
  static_cast<void>(targets);
  static_cast<void>(inputs);
  static_cast<void>(blackboard);
  // A pass becomes a BeginPass step carrying each output's image, layout and clear flag, followed
  // at once by EndPass on the same buffer. The pass's Render is never called.
  Step begin = MakeStep(Step::BeginPass, Number(commands));
  begin.pass = pass.pass;
  for (const PassOutput& output : pass.outputs)
    begin.attachments.push_back({output.image, output.layout, output.hasClear});
  steps_.push_back(std::move(begin));
  Step end = MakeStep(Step::EndPass, Number(commands));
  end.pass = pass.pass;
  steps_.push_back(std::move(end));
  return true;
}

bool RecordingDevice::RecordClear(VulkanCommandBuffer& commands, FrameGraphImage image,
                                  const FrameGraphImageRecord& record) {
  static_cast<void>(record);
  Step step = MakeStep(Step::Clear, Number(commands));
  step.image = image;
  steps_.push_back(std::move(step));
  return true;
}

bool RecordingDevice::FlushStreams() {
  steps_.push_back(MakeStep(Step::Flush));
  return true;
}

VulkanSemaphore* RecordingDevice::FindSemaphore(const SemaphoreHandle& semaphore) const {
  return reinterpret_cast<VulkanSemaphore*>(semaphores_.Lookup(semaphore));
}

bool RecordingDevice::Submit(Queue queue, VulkanCommandBuffer& commands, const std::vector<VulkanSemaphore*>& waits,
                             vk::PipelineStageFlags waitStage, const std::vector<VulkanSemaphore*>& signals,
                             bool withFence) {
  // The counter is compared before it grows, so failSubmission 0 fails the first Submit and 1
  // fails the second. Failed calls still count.
  if (submissions_++ == failSubmission) return false;
  Step step = MakeStep(Step::Submit, Number(commands));
  step.queue = queue;
  step.waitStage = waitStage;
  step.fence = withFence;
  for (VulkanSemaphore* wait : waits)
    if (wait != nullptr) step.waits.push_back(wait);
  for (VulkanSemaphore* signal : signals)
    if (signal != nullptr) step.signals.push_back(signal);
  steps_.push_back(std::move(step));
  if (withFence) fenceSubmitted_ = true;
  return true;
}

// Trace turns the steps into readable lines, naming images and passes through the maps. Unknown
// ones print as "?" or "pass ?". A barrier line has the form "#<buffer> barrier <image> <old> >
// <new>", with a family suffix only when the two families differ.
std::vector<std::string> Trace(const std::vector<RecordingDevice::Step>& steps,
                               const std::map<std::string, FrameGraphImage>& images,
                               const std::map<const RenderPass*, std::string>& passes) {
  using Step = RecordingDevice::Step;
  auto imageName = [&](FrameGraphImage image) -> std::string {
    // The map iterates in name order, so the first name bound to an equal handle wins.
    for (const auto& [name, known] : images)
      if (known == image) return name;
    return "?";
  };
  auto passName = [&](const RenderPass* pass) -> std::string {
    const auto found = passes.find(pass);
    return found != passes.end() ? found->second : "pass ?";
  };
  std::vector<std::string> lines;
  for (const Step& step : steps) {
    std::ostringstream line;
    const std::string commands = "#" + std::to_string(step.commands);
    switch (step.kind) {
      case Step::Begin:
      case Step::End:
      // These kinds produce no line at all, because continue skips the push below.
      case Step::Flush: continue;
      case Step::CreateImage: line << "create " << imageName(step.image); break;
      case Step::Barrier:
        line << commands << " barrier " << imageName(step.barrier.image) << " " << vk::to_string(step.barrier.oldLayout)
             << " > " << vk::to_string(step.barrier.newLayout);
        if (step.barrier.srcFamily != step.barrier.dstFamily)
          line << " family " << step.barrier.srcFamily << " > " << step.barrier.dstFamily;
        break;
      case Step::BeginPass:
        line << commands << " begin " << passName(step.pass);
        for (const RecordingDevice::Attachment& attachment : step.attachments)
          line << " " << imageName(attachment.image) << (attachment.clears ? ":clear" : ":load");
        break;
      case Step::EndPass: line << commands << " end " << passName(step.pass); break;
      case Step::Clear: line << commands << " clear " << imageName(step.image); break;
      case Step::Submit:
        line << "submit " << (step.queue == FrameGraphDevice::Queue::Graphics ? "graphics " : "transfer ") << commands;
        if (!step.waits.empty()) line << " waits " << step.waits.size();
        if (!step.signals.empty()) line << " signals " << step.signals.size();
        if (step.fence) line << " fence";
        break;
    }
    lines.push_back(line.str());
  }
  return lines;
}

// This replays the steps and moves each buffer through Fresh, Recording, Ended and Submitted. It
// returns the first misuse, prefixed with the step index and buffer number, or an empty string if
// there is none.
std::string CheckCommandBufferUse(const std::vector<RecordingDevice::Step>& steps) {
  using Step = RecordingDevice::Step;
  enum State { Fresh, Recording, Ended, Submitted };
  std::map<int, State> states;
  // A graphics submit needs a Flush since the previous submit. Every submit, transfer ones
  // included, clears the flag again.
  bool flushed = false;
  // Across the whole trace, at most one submit may carry the fence.
  int fences = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const std::string where = "step " + std::to_string(i) + ", #" + std::to_string(step.commands) + ": ";
    if (step.kind == Step::Flush) {
      flushed = true;
      continue;
    }
    // Image creation belongs to no buffer, so it is skipped before the negative-buffer check.
    if (step.kind == Step::CreateImage) continue;
    if (step.commands < 0) return where + "a step outside any command buffer this device made";
    // A buffer seen for the first time starts as Fresh, so a barrier or pass on a buffer that was
    // never begun fails the default case.
    State& state = states.try_emplace(step.commands, Fresh).first->second;
    switch (step.kind) {
      case Step::Begin:
        if (state != Fresh) return where + "begun twice";
        state = Recording;
        break;
      case Step::End:
        if (state != Recording) return where + "ended without being recorded";
        state = Ended;
        break;
      case Step::Submit:
        if (state != Ended) return where + "submitted before its end";
        if (step.queue == FrameGraphDevice::Queue::Graphics && !flushed)
          return where + "submitted without flushing the streams first";
        if (step.fence && ++fences > 1) return where + "the fence went out twice";
        state = Submitted;
        flushed = false;
        break;
      // Barriers, pass begin and end, and clears are only allowed while the buffer is recording.
      default:
        if (state != Recording) return where + "recorded into a buffer that is not recording";
        break;
    }
  }
  return "";
}

}  // namespace vorn::test
