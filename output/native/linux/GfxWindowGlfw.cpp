// GLFW windows: creation at a screen rectangle, native changes, and callbacks queued as messages.
#include "output/native/linux/GfxWindowGlfw.h"

// Vulkan first: GLFW declares its surface call only when Vulkan is known.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "output/GfxDisplayEnumeration.h"
#include "output/GfxWindowFactory.h"
#include "output/VulkanSwapchain.h"
#include "output/native/linux/GlfwEventQueue.h"
#include "output/native/linux/GlfwKeys.h"
#include "output/native/linux/GlfwLibrary.h"
#include "output/native/linux/GlfwX11.h"
#include "platform/Log.h"
#include "vulkan/VulkanHpp.h"

namespace vorn {

namespace {

// Every live window by its native handle, so a queued message finds its window or is dropped.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_set<void*>& Registry() {
  static std::unordered_set<void*> registry;
  return registry;
}

// Messages name the window object, as every other user of messages sees it.
Message MakeMessage(GLFWwindow* window, MessageType type) {
  Message message{};
  message.window = static_cast<GfxWindow*>(static_cast<GfxWindowGlfw*>(glfwGetWindowUserPointer(window)));
  message.type = type;
  return message;
}

void Queue(const Message& message) { GlfwEventQueue::Get().Push(message); }

void OnKey(GLFWwindow* window, int key, int /*scancode*/, int action, int mods) {
  const int64_t virtualKey = VirtualKeyFromGlfw(key);
  if (virtualKey == 0) return;
  Message message = MakeMessage(window, action == GLFW_RELEASE ? MessageType::KeyUp : MessageType::KeyDown);
  message.wParam = virtualKey;
  // The GLFW modifier bits; bit 30 marks an auto-repeat like the previous-state bit of a key-down.
  message.lParam = mods | (action == GLFW_REPEAT ? (int64_t{1} << 30) : 0);
  Queue(message);
}

void OnChar(GLFWwindow* window, unsigned int codepoint) {
  Message message = MakeMessage(window, MessageType::Char);
  message.wParam = codepoint;
  Queue(message);
}

void OnClose(GLFWwindow* window) {
  // The window object decides what closing means; GLFW's flag is not used.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  Queue(MakeMessage(window, MessageType::Close));
}

void OnPos(GLFWwindow* window, int x, int y) {
  Message message = MakeMessage(window, MessageType::Move);
  message.x = x;
  message.y = y;
  Queue(message);
}

void OnSize(GLFWwindow* window, int width, int height) {
  Message message = MakeMessage(window, MessageType::Size);
  message.x = width;
  message.y = height;
  Queue(message);
}

void OnFocus(GLFWwindow* window, int focused) {
  Queue(MakeMessage(window, focused ? MessageType::Focus : MessageType::KillFocus));
}

void OnIconify(GLFWwindow* window, int iconified) {
  Queue(MakeMessage(window, iconified ? MessageType::Minimise : MessageType::Restore));
}

void OnContentScale(GLFWwindow* window, float scaleX, float /*scaleY*/) {
  Message message = MakeMessage(window, MessageType::DpiChanged);
  message.wParam = std::lround(scaleX * 96.0f);
  Queue(message);
}

void CursorPosition(GLFWwindow* window, Message& message) {
  double x = 0.0, y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  message.x = static_cast<int32_t>(std::floor(x));
  message.y = static_cast<int32_t>(std::floor(y));
}

void OnMouseButton(GLFWwindow* window, int button, int action, int mods) {
  Message message =
      MakeMessage(window, action == GLFW_PRESS ? MessageType::MouseButtonDown : MessageType::MouseButtonUp);
  message.wParam = button;  // 0 left, 1 right, 2 middle
  message.lParam = mods;
  CursorPosition(window, message);
  Queue(message);
}

void OnCursorPos(GLFWwindow* window, double x, double y) {
  Message message = MakeMessage(window, MessageType::MouseMove);
  message.x = static_cast<int32_t>(std::floor(x));
  message.y = static_cast<int32_t>(std::floor(y));
  Queue(message);
}

void OnScroll(GLFWwindow* window, double offsetX, double offsetY) {
  // wParam 0 is the vertical wheel, 1 the horizontal one; positive is up and left, as ImGui takes them.
  if (offsetY != 0.0) {
    Message message = MakeMessage(window, MessageType::MouseWheel);
    CursorPosition(window, message);
    message.wheel = static_cast<float>(offsetY);
    Queue(message);
  }
  if (offsetX != 0.0) {
    Message message = MakeMessage(window, MessageType::MouseWheel);
    CursorPosition(window, message);
    message.wParam = 1;
    message.wheel = static_cast<float>(offsetX);
    Queue(message);
  }
}

}  // namespace

std::unique_ptr<GfxWindowGlfw> GfxWindowGlfw::Create(const GfxRect& rect, const std::string& title, bool borderless,
                                                     void* /*parent*/, GfxDisplaySource& displays) {
  if (!GlfwLibrary::Initialise()) return nullptr;
  const float dpi = FindDisplayForRect(rect, displays).uiScale * 96.0f;

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, borderless ? GLFW_FALSE : GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
  const int width = std::max(1, static_cast<int>(rect.Width()));
  const int height = std::max(1, static_cast<int>(rect.Height()));
  GLFWwindow* handle = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (!handle) return nullptr;
  glfwSetWindowPos(handle, rect.left, rect.top);

  std::unique_ptr<GfxWindowGlfw> window(new GfxWindowGlfw(handle, rect, title, borderless, dpi));
  glfwSetWindowUserPointer(handle, window.get());
  window->SetBackgroundColor(0, 0, 0);
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry().insert(static_cast<GfxWindow*>(window.get()));
  }
  window->InstallCallbacks();
  if (!borderless) {
    // The frame is the window manager's; what GLFW created is the client area.
    int clientWidth = 0, clientHeight = 0;
    glfwGetWindowSize(handle, &clientWidth, &clientHeight);
    window->UpdateSize(clientWidth, clientHeight);
  }
  return window;
}

GfxWindowGlfw::GfxWindowGlfw(GLFWwindow* window, const GfxRect& rect, const std::string& title, bool borderless,
                             float dpi)
    : GfxWindow(rect, title, borderless, dpi), window_(window), swapchainToken_(std::make_shared<int>(0)) {}

GfxWindowGlfw::~GfxWindowGlfw() {
  // The surface refers to the native window: destroying the window under it is a programming error.
  VORN_EXPECTS(swapchainToken_.use_count() <= 1, "GfxWindowGlfw destroyed while a swapchain for it exists");
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry().erase(static_cast<GfxWindow*>(this));
  }
  GlfwEventQueue::Get().RemoveFor(static_cast<GfxWindow*>(this));
  if (window_) glfwDestroyWindow(window_);
}

GfxWindow* GfxWindowGlfw::FindLive(void* window) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  return Registry().count(window) != 0 ? static_cast<GfxWindow*>(window) : nullptr;
}

void GfxWindowGlfw::InstallCallbacks() {
  glfwSetKeyCallback(window_, OnKey);
  glfwSetCharCallback(window_, OnChar);
  glfwSetWindowCloseCallback(window_, OnClose);
  glfwSetWindowPosCallback(window_, OnPos);
  glfwSetWindowSizeCallback(window_, OnSize);
  glfwSetWindowFocusCallback(window_, OnFocus);
  glfwSetWindowIconifyCallback(window_, OnIconify);
  glfwSetWindowContentScaleCallback(window_, OnContentScale);
  glfwSetMouseButtonCallback(window_, OnMouseButton);
  glfwSetCursorPosCallback(window_, OnCursorPos);
  glfwSetScrollCallback(window_, OnScroll);
}

std::unique_ptr<GfxSwapchain> GfxWindowGlfw::CreateSwapchain(Logger* logger, VulkanDevice& device,
                                                             const SwapchainSettings& settings) {
  GLFWwindow* window = window_;
  auto createSurface = [window](VkInstance instance, VkSurfaceKHR* surface) {
    return glfwCreateWindowSurface(instance, window, nullptr, surface);
  };
  return VulkanSwapchain::Create(logger, device, settings, createSurface, IsMinimised(), swapchainToken_);
}

void GfxWindowGlfw::Show() { glfwShowWindow(window_); }

void GfxWindowGlfw::Hide() { glfwHideWindow(window_); }

void GfxWindowGlfw::SetTitle(const std::string& title) {
  GfxWindow::SetTitle(title);
  glfwSetWindowTitle(window_, title.c_str());
}

void GfxWindowGlfw::SetRect(const GfxRect& rect) {
  // X delivers the configure events later; the rectangle is what we asked for until then.
  StoreRect(rect);
  glfwSetWindowPos(window_, rect.left, rect.top);
  glfwSetWindowSize(window_, std::max(1, static_cast<int>(rect.Width())), std::max(1, static_cast<int>(rect.Height())));
}

void GfxWindowGlfw::SetZOrder(uint8_t order) {
  switch (order) {
    case 0: glfwSetWindowAttrib(window_, GLFW_FLOATING, GLFW_FALSE); break;
    case 1: glfwSetWindowAttrib(window_, GLFW_FLOATING, GLFW_TRUE); break;
    case 2: GlfwX11::Raise(window_); break;
    case 3:
      glfwSetWindowAttrib(window_, GLFW_FLOATING, GLFW_FALSE);
      GlfwX11::Lower(window_);
      break;
    default: break;
  }
}

void GfxWindowGlfw::SetBackgroundColor(uint8_t r, uint8_t g, uint8_t b) {
  GfxWindow::SetBackgroundColor(r, g, b);
  GlfwX11::SetBackground(window_, r, g, b);
}

void GfxWindowGlfw::OnCloseRequested() {
  // The native window stays until the object goes, because its swapchain may still present to it;
  // hiding it is what the user sees of closing.
  glfwHideWindow(window_);
}

std::unique_ptr<GfxWindow> CreatePlatformWindow(const GfxRect& rect, const std::string& title, bool borderless,
                                                void* parent) {
  return GfxWindowGlfw::Create(rect, title, borderless, parent, PlatformDisplaySource());
}

}  // namespace vorn
