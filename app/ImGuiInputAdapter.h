// Window input for Dear ImGui without a platform back end: the window's messages are queued on the thread
// that pumps them and applied to ImGui's IO on the render thread right before the frame starts.
#pragma once

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "threading/Message.h"
#include "output/GfxWindowProcedureHook.h"

struct ImGuiIO;

namespace vorn {
class GfxWindow;
}

namespace kavrin {

// The engine's virtual-key code for each ImGui key, in ImGuiKey_ order (Tab ... Z); -1 for none.
int VirtualKeyForImGuiKey(int imguiKey);

// One process-wide object (ImGui's context is process-wide too). HandleMessage and Connect run on the
// window's message thread, Apply and Dpi on the render thread; the queue is the only state both touch and
// is guarded by the adapter's own lock.
class ImGuiInputAdapter : public vorn::GfxWindowProcedureHook {
 public:
  // Created on first use, never destroyed: windows keep a pointer to it in their hook lists.
  static ImGuiInputAdapter& Get();

  // Main thread. Adds the adapter to the window's hooks; a window it is already in keeps one entry.
  void Connect(vorn::GfxWindow& window);

  // Queues keys, text, mouse, focus and DPI messages; never consumes one, so the window's own key
  // handling (Escape, the overlay key) still sees them.
  bool HandleMessage(const vorn::Message& message) override;
  // Queues the DPI as if the window had reported it (the window keeps its own DPI messages to itself).
  void PostDpi(float dpi);
  void PostFocus(bool focused);

  // Render thread, right before ImGui::NewFrame. Applies the queued messages in order. ImGui 1.86 samples
  // key and button state once per frame, so a press and its release in one frame would be lost: the batch
  // stops before a message that undoes a change made earlier in it, and the rest waits for the next frame.
  void Apply(ImGuiIO& io);
  // The DPI of the latest applied DPI message (96 until one arrives).
  float Dpi() const { return dpi_; }
  // While no frame runs (initialisation, tests): forgets queued messages, held keys, the DPI (back to 96)
  // and the modal.
  void Reset();
  // Render thread, after each frame: whether a modal popup (the file dialog) is open and so takes Escape.
  // Any thread may read it, the main thread's key handling among them.
  void SetModalOpen(bool open) { modalOpen_.store(open); }
  bool ModalOpen() const { return modalOpen_.load(); }
  size_t Pending() const;

 private:
  ImGuiInputAdapter() = default;
  // False when the message must wait for the next frame.
  bool ApplyOne(ImGuiIO& io, const vorn::Message& message);
  void UpdateModifiers(ImGuiIO& io) const;

  mutable std::mutex mutex_;
  std::deque<vorn::Message> queue_;
  // Render thread only.
  std::bitset<512> keysDown_;
  std::bitset<512> keysChanged_;
  uint8_t buttonsChanged_ = 0;
  float dpi_ = 96.0f;
  std::atomic<bool> modalOpen_{false};
};

}  // namespace kavrin
