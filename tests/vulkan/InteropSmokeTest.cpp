// Memory shared between this layer and OpenGL: an exportable RGBA8 image imported into the OpenGL
// context as a texture, written on one side and read pixel by pixel on the other, both ways.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/VulkanFixture.h"
#include "vkgl/GLEntryPoints.h"
#include "vkgl/OpenGLContext.h"
#include "vulkan/VulkanExportable.h"
#include "vulkan/VulkanImage.h"
#include "vulkan/VulkanStagingBuffer.h"
#include "vulkan/native/linux/ExportFd.h"

namespace vorn {
namespace {

using Pattern = std::array<uint8_t, 4> (*)(uint32_t x, uint32_t y);

// Expected pixel of what OpenGL draws, mirrored channel for channel by kFragmentSource. For (1, 2)
// it gives 1, 2, 13 (7 + 6) and 252 (255 - 3), and alpha always stays between 128 and 255.
std::array<uint8_t, 4> OpenGLPattern(uint32_t x, uint32_t y) {
  return {uint8_t(x & 255u), uint8_t(y & 255u), uint8_t((x * 7u + y * 3u) & 255u), uint8_t(255u - ((x + y) & 127u))};
}

// Pixel written from the Vulkan side. It already differs from OpenGLPattern at (0, 0), 0 0 255 0
// against 0 0 0 255, so leftover OpenGL output fails the second check.
std::array<uint8_t, 4> VulkanPattern(uint32_t x, uint32_t y) {
  return {uint8_t((x * 3u + y) & 255u), uint8_t((x ^ y) & 255u), uint8_t(255u - (x & 255u)), uint8_t((y * 5u) & 255u)};
}

// The same pattern as OpenGLPattern, computed per fragment.
constexpr const char* kVertexSource = R"(#version 410 core
void main() {
  vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
// gl_FragCoord holds pixel centres such as 4.5, so the uvec2 conversion truncates to the integer
// pixel. Dividing by 255 lets the RGBA8 store round back to the exact bytes.
constexpr const char* kFragmentSource = R"(#version 410 core
out vec4 colour;
void main() {
  uvec2 p = uvec2(gl_FragCoord.xy);
  uvec4 v = uvec4(p.x & 255u, p.y & 255u, (p.x * 7u + p.y * 3u) & 255u, 255u - ((p.x + p.y) & 127u));
  colour = vec4(v) / 255.0;
})";

// Failures are recorded with EXPECT, so a failed compile or link does not stop the test, and a
// program id is returned anyway.
GLuint CompileProgram() {
  auto compile = [](GLenum stage, const char* source) {
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
  };
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexSource);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentSource);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Attached shaders are only flagged for deletion, so deleting them after the link leaves the
  // program intact.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, GL_TRUE);
  return program;
}

// Counts pixels that differ from the pattern and reports the first one.
size_t CountMismatches(const uint8_t* pixels, uint32_t width, uint32_t height, Pattern pattern, std::string& first) {
  size_t mismatches = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Rows are tightly packed at width * 4 bytes, the layout that both the copy region and the
      // pack alignment of 1 produce.
      const uint8_t* p = pixels + (size_t(y) * width + x) * 4;
      const std::array<uint8_t, 4> expected = pattern(x, y);
      if (std::memcmp(p, expected.data(), 4) == 0) continue;
      // The post-increment reads zero only for the first mismatch, so first describes that pixel
      // and is left untouched when no pixel differs.
      if (mismatches++ == 0)
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(p[0]) + " " +
                std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
    }
  }
  return mismatches;
}

// Each test gets a fresh OpenGL context, made current on the test thread, on top of the Vulkan
// device from VulkanFixture.
class InteropSmokeTest : public VulkanFixture {
 protected:
  void SetUp() override {
    VulkanFixture::SetUp();
    context_ = CreateOpenGLContext();
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(context_->MakeCurrent());
    // Checked only after MakeCurrent, because the test calls these entry points in this context. A
    // fatal failure in SetUp skips the test body.
    ASSERT_TRUE(HasMemoryObjectFdEntryPoints());
  }
  void TearDown() override {
    // context_ is null when creation failed in SetUp. Otherwise the context is released before it
    // is destroyed.
    if (context_) context_->ReleaseCurrent();
    context_.reset();
    VulkanFixture::TearDown();
  }

  // Every Vulkan access to the shared image is ordered after whatever came before, on either side
  // (OpenGL has finished by then), and the image stays in the general layout OpenGL can use.
  static void FullBarrier(vk::CommandBuffer commands, vk::Image image, vk::ImageLayout from) {
    // The source access covers every memory write and the source stage covers all commands, so
    // earlier writes are made available to the transfer that follows. eUndefined as from is used
    // once, before anything is written, and lets the old contents be dropped.
    const vk::ImageMemoryBarrier barrier(vk::AccessFlagBits::eMemoryWrite,
                                         vk::AccessFlagBits::eTransferRead | vk::AccessFlagBits::eTransferWrite, from,
                                         vk::ImageLayout::eGeneral, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED,
                                         image, vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, 0,
                             nullptr, 0, nullptr, 1, &barrier);
  }
  // Makes a transfer's writes visible to host reads of the mapped staging buffer and to later
  // memory reads.
  static void ToHost(vk::CommandBuffer commands) {
    const vk::MemoryBarrier barrier(vk::AccessFlagBits::eTransferWrite,
                                    vk::AccessFlagBits::eHostRead | vk::AccessFlagBits::eMemoryRead);
    commands.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer,
                             vk::PipelineStageFlagBits::eHost | vk::PipelineStageFlagBits::eAllCommands, {}, 1,
                             &barrier, 0, nullptr, 0, nullptr);
  }

  std::unique_ptr<OpenGLContext> context_;
};

// For each size, one imported image carries an OpenGL draw to Vulkan and then a Vulkan upload back
// to OpenGL. The program and vertex array are shared by all sizes.
TEST_F(InteropSmokeTest, PixelsCrossBetweenVulkanAndOpenGLBothWays) {
  // A power-of-two square, odd dimensions, and the smallest possible image.
  const std::pair<uint32_t, uint32_t> sizes[] = {{256, 256}, {333, 257}, {1, 1}};
  const GLuint program = CompileProgram();
  // Bound for the draw even though the vertex shader reads no attributes, because core profiles
  // reject draws with no vertex array bound.
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ImageDescription description;
    description.format = VK_FORMAT_R8G8B8A8_UNORM;
    description.width = width;
    description.height = height;
    auto image = VulkanExportable::CreateImage(Device(), description);
    // Computed in 64 bits. For 333 x 257 it is 342,324 bytes, the size of both the staging buffer
    // and readBack.
    const uint64_t bytes = uint64_t(width) * height * 4;
    auto staging = VulkanStagingBuffer::Create(Device(), bytes);
    ASSERT_TRUE(image && staging);
    // Moves the new image from the undefined layout into the general layout before OpenGL touches
    // it.
    ASSERT_TRUE(RunCommands(
        [&](vk::CommandBuffer commands) { FullBarrier(commands, image->Handle(), vk::ImageLayout::eUndefined); }));

    // OpenGL takes the memory; after a successful import the descriptor is OpenGL's.
    const int fd = ExportFd::Memory(Device(), image->Memory());
    ASSERT_GE(fd, 0);
    GLuint memory = 0;
    glCreateMemoryObjectsEXT(1, &memory);
    // OpenGL must be told before the import that Vulkan allocated this memory as dedicated.
    if (image->DedicatedMemory()) {
      const GLint dedicated = GL_TRUE;
      glMemoryObjectParameterivEXT(memory, GL_DEDICATED_MEMORY_OBJECT_EXT, &dedicated);
    }
    glImportMemoryFdEXT(memory, image->MemoryOffsetOrSize(), GL_HANDLE_TYPE_OPAQUE_FD_EXT, fd);
    // A failed import leaves the descriptor owned by the test, so it is closed before failing.
    if (glGetError() != GL_NO_ERROR) {
      close(fd);
      FAIL() << "import failed";
    }
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // One level in RGBA8 at offset 0 of the memory object, matching the Vulkan image.
    glTexStorageMem2DEXT(GL_TEXTURE_2D, 1, GL_RGBA8, GLsizei(width), GLsizei(height), memory, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // OpenGL draws, Vulkan reads.
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glUseProgram(program);
    glBindVertexArray(vertexArray);
    // Three vertices and no buffers: the vertex shader places them at (-1,-1), (3,-1) and (-1,3),
    // one triangle that covers the whole viewport.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // No semaphore is shared, so OpenGL must finish the draw before Vulkan copies from the memory.
    glFinish();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
      FullBarrier(commands, image->Handle(), vk::ImageLayout::eGeneral);
      // A row length and image height of 0 mean tightly packed rows, matching the indexing in
      // CountMismatches.
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       {0, 0, 0}, {width, height, 1});
      commands.copyImageToBuffer(image->Handle(), vk::ImageLayout::eGeneral, staging->Handle(), 1, &region);
      ToHost(commands);
    }));
    // Makes the copied bytes visible through the mapped pointer even when the memory is not
    // host-coherent.
    ASSERT_TRUE(staging->Invalidate(0, VK_WHOLE_SIZE));
    std::string first;
    EXPECT_EQ(CountMismatches(static_cast<const uint8_t*>(staging->Mapped()), width, height, OpenGLPattern, first), 0u)
        << first;

    // Vulkan writes, OpenGL reads.
    auto* upload = static_cast<uint8_t*>(staging->Mapped());
    // The upload overwrites OpenGL's pattern in the same staging mapping that was just checked.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        std::memcpy(upload + (size_t(y) * width + x) * 4, VulkanPattern(x, y).data(), 4);
    // Makes the host writes visible to the device before the copy reads them.
    ASSERT_TRUE(staging->Flush(0, VK_WHOLE_SIZE));
    ASSERT_TRUE(RunCommands([&](vk::CommandBuffer commands) {
      FullBarrier(commands, image->Handle(), vk::ImageLayout::eGeneral);
      const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                       {0, 0, 0}, {width, height, 1});
      commands.copyBufferToImage(staging->Handle(), image->Handle(), vk::ImageLayout::eGeneral, 1, &region);
      ToHost(commands);
    }));
    std::vector<uint8_t> readBack(bytes, 0);
    // Rows are read back with no padding, so readBack holds exactly width * height * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, readBack.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(CountMismatches(readBack.data(), width, height, VulkanPattern, first), 0u) << first;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteMemoryObjectsEXT(1, &memory);
    // Waits until OpenGL is done with the memory before image and staging go out of scope at the
    // end of the iteration.
    glFinish();
  }
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteProgram(program);
}

}  // namespace
}  // namespace vorn
