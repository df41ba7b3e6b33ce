// OpenGL helpers for kit plugins: core-profile entry points straight from libOpenGL, shader building.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace kit {

// A vertex shader for one triangle that covers the viewport, drawn with glDrawArrays(GL_TRIANGLES, 0, 3)
// and an empty vertex array. Passes uv (0..1 over the viewport) to the fragment shader.
extern const char* const FullScreenVertexShader;

// Compiles and links; 0 after writing the compiler's log to standard error.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource);

// Clears the framebuffer to the colour, only the rectangle when one is given, and puts back the draw
// framebuffer, the clear colour, the scissor test and its box: for plugins that show what they were sent as
// colours.
void Clear(GLuint framebuffer, float red, float green, float blue, float alpha);
void ClearRectangle(GLuint framebuffer, GLint x, GLint y, GLsizei width, GLsizei height, float red, float green,
                    float blue, float alpha);

}  // namespace kit
