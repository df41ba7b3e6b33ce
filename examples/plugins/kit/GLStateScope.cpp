// Save and restore of the state kit plugins touch.
#include "GLStateScope.h"

#include <algorithm>

namespace kit {

// The count is capped at kMaxUnits (4), so the arrays are never overrun: asking for 6 saves units
// 0 to 3. A zero or negative count saves no units.
GLStateScope::GLStateScope(int units) : units_(std::min(units, kMaxUnits)) {
  glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
  glGetIntegerv(GL_VIEWPORT, viewport_);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
  // Texture and sampler bindings are read for the active unit, so each unit is made active in
  // turn; the active unit itself was saved first and is restored afterwards.
  for (int unit = 0; unit < units_; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[unit]);
    glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[unit]);
  }
  glActiveTexture(static_cast<GLenum>(activeTexture_));
}

// The per-unit loop changes the active unit, so the saved active unit is only set back after it.
GLStateScope::~GLStateScope() {
  for (int unit = 0; unit < units_; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[unit]));
    glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers_[unit]));
  }
  glActiveTexture(static_cast<GLenum>(activeTexture_));
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
  glBindVertexArray(static_cast<GLuint>(vertexArray_));
  glUseProgram(static_cast<GLuint>(program_));
}

}  // namespace kit
