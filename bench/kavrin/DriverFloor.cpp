// What the drivers alone cost a program that starts, renders once and exits: an OpenGL context made
// current, one framebuffer cleared and read back, a Vulkan instance and device opened, then everything
// closed. The check-run benchmark measures kavrin's start-up beside this; exit 0 when all of it worked.
#include <GL/glew.h>

#include <cstdint>
#include <memory>

#include "platform/Log.h"
#include "vkgl/OpenGLContext.h"
#include "vulkan/InstanceRequirements.h"
#include "vulkan/VulkanInstance.h"

int main() {
  vorn::Logger::Get().SetDisabled(vorn::LogInfo | vorn::LogWarning);
  std::unique_ptr<vorn::OpenGLContext> context = vorn::CreateOpenGLContext();
  if (!context || !context->MakeCurrent()) return 1;
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  uint8_t pixel[4] = {};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  if (pixel[2] == 0) return 2;

  vorn::ApplicationIdentity identity;
  identity.organisation = "vavaro";
  identity.applicationName = "KavrinDriverFloor";
  std::unique_ptr<vorn::VulkanInstance> instance = vorn::VulkanInstance::Create(identity, {});
  if (!instance) return 3;
  vorn::DeviceRequirements requirements;
  requirements.queueFlags = vk::QueueFlagBits::eGraphics;
  const vorn::Handle device = instance->OpenDevice(requirements);
  if (!device.IsValid()) return 4;
  instance->CloseDevice(device);
  return 0;
}
