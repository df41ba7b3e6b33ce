// An effect that misbehaves towards the host's own OpenGL use, one way at a time. Every frame it clears the
// host framebuffer to (51, 102, 153, 255) (the deleteInput fault copies its first input instead), setting
// first what it needs for that itself, and then does what its text parameter "Fault" (or, when that is
// empty, KAVRIN_HOST_STATE_FAULT) names:
//   pixelStore       a sub-rectangle upload and read-back, leaving both pixel stores set (row length 4096)
//   scissor          leaves the scissor test on with a 1x1 box
//   stencil          leaves the stencil test on, failing every fragment
//   drawFramebuffer, readFramebuffer, framebuffer
//                    leaves its own framebuffer bound for drawing, reading or both
//   deleteInput      deletes its first input texture in its first frame
//   releaseContext   leaves no context current
//   ownContext       leaves its own EGL context current
//   workerThread     makes the host's context current on a thread of its own, which keeps it
//   xError           raises BadWindow on an X connection of its own (XGetWindowAttributes on window 0x1)
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examples/plugins/kit/KitGL.h"
#include "examples/plugins/kit/PluginKit.h"
// After the kit: Xlib's macros (Success among them) would replace the kit's names.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

namespace {

constexpr float kColour[4] = {0.2f, 0.4f, 0.6f, 1.0f};

class HostStateInstance : public kit::Instance {
 public:
  ~HostStateInstance() override {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
  }

  void Process(const kit::ProcessRecord& record) override {
    ++frames_;
    std::string fault = TextValue(0);
    if (fault.empty()) {
      const char* env = std::getenv("KAVRIN_HOST_STATE_FAULT");
      fault = env ? env : "";
    }
    // What its own drawing needs, whatever it left last frame.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, record.hostFramebuffer);
    if (fault == "deleteInput" && record.inputCount > 0) {
      CopyInput(*record.inputs[0], record.hostFramebuffer);
      if (frames_ == 1) glDeleteTextures(1, &record.inputs[0]->handle);
    } else {
      glClearColor(kColour[0], kColour[1], kColour[2], kColour[3]);
      glClear(GL_COLOR_BUFFER_BIT);
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }

    if (fault == "pixelStore") {
      PixelStore();
    } else if (fault == "scissor") {
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, 1, 1);
    } else if (fault == "stencil") {
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GL_NEVER, 0, 0xFF);
    } else if (fault == "drawFramebuffer") {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, OwnFramebuffer());
    } else if (fault == "readFramebuffer") {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, OwnFramebuffer());
    } else if (fault == "framebuffer") {
      glBindFramebuffer(GL_FRAMEBUFFER, OwnFramebuffer());
    } else if (fault == "releaseContext") {
      eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else if (fault == "ownContext") {
      OwnContext();
    } else if (fault == "workerThread") {
      HostContextOnWorker();
    } else if (fault == "xError") {
      if (Display* display = XOpenDisplay(nullptr)) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, 0x1, &attributes);
        XCloseDisplay(display);
      }
    }
  }

 private:
  GLuint OwnFramebuffer() {
    if (!framebuffer_) {
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
      glBindTexture(GL_TEXTURE_2D, 0);
      GLint draw = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
      glGenFramebuffers(1, &framebuffer_);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    }
    return framebuffer_;
  }

  // The input's pixels into the host framebuffer, one for one, through a read framebuffer of its own.
  void CopyInput(const kit::Texture& input, GLuint host) {
    GLuint read = 0;
    glGenFramebuffers(1, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.handle, 0);
    const GLint width = static_cast<GLint>(viewport_.width), height = static_cast<GLint>(viewport_.height);
    glBlitFramebuffer(0, 0, static_cast<GLint>(input.width), static_cast<GLint>(input.height), 0, 0, width, height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host);
    glDeleteFramebuffers(1, &read);
  }

  // A 4x3 corner of a 64x8 image uploaded, and a 2x2 corner of the result read back, both by row length and
  // skips; the settings stay.
  void PixelStore() {
    std::vector<unsigned char> source(64 * 8 * 4, 200);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 3);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 64);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 8);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 5);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 3, GL_RGBA, GL_UNSIGNED_BYTE, source.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);

    glPixelStorei(GL_PACK_ROW_LENGTH, 4096);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 4096);
    glPixelStorei(GL_PACK_SKIP_ROWS, 3);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 7);
    glPixelStorei(GL_PACK_SKIP_IMAGES, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    std::vector<unsigned char> target(size_t{4096} * 5 * 4);
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, target.data());
  }

  void OwnContext() {
    EGLDisplay display = eglGetCurrentDisplay();
    if (context_ == EGL_NO_CONTEXT) {
      const EGLint attributes[] = {
          EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 1, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
      context_ = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }

  // The worker keeps the context for the rest of the process.
  static void HostContextOnWorker() {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    static std::mutex lock;
    static std::condition_variable changed;
    static bool taken = false;
    std::thread([=] {
      eglBindAPI(EGL_OPENGL_API);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
      std::unique_lock<std::mutex> guard(lock);
      taken = true;
      changed.notify_all();
      changed.wait(guard, [] { return false; });
    }).detach();
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return taken; });
  }

  int frames_ = 0;
  GLuint framebuffer_ = 0;
  GLuint texture_ = 0;
  EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

kit::Plugin kit::Describe() {
  Plugin p;
  p.id = "KHST";
  p.name = "HostState";
  p.type = Effect;
  p.parameters = {{.name = "Fault", .type = Text}};
  p.create = [] { return std::make_unique<HostStateInstance>(); };
  return p;
}
