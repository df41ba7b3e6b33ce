// 4×4 single-precision matrices stored column by column, as the 2D drawing code and its shaders use them.
#pragma once

#include <array>
#include <cstddef>

namespace vorn {

// Element 4 × column + row; elements 12, 13 and 14 hold the translation. Points are column vectors
// multiplied on the right, so applying A and then B is B × A.
struct Matrix4 {
  std::array<float, 16> m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                          0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

  static Matrix4 Identity() { return Matrix4{}; }
  static Matrix4 Translation(float x, float y, float z);
  static Matrix4 Scale(float x, float y, float z);

  float& operator[](size_t index) { return m[index]; }
  float operator[](size_t index) const { return m[index]; }
  const float* Data() const { return m.data(); }

  Matrix4 operator*(const Matrix4& right) const;
  bool operator==(const Matrix4&) const = default;

  // The inverse, or false (leaving `out` alone) when the determinant is exactly 0.
  bool Inverse(Matrix4& out) const;
};

static_assert(sizeof(Matrix4) == 64, "pushed to shaders as 64 bytes");

}  // namespace vorn
