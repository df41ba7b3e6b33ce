// Build-time tool: writes Kavrin's two default input images, so the repository carries no image files.
// Input1.png is a 1280x720 test card (colour bars, a grey ramp, a grid and a circle); Input2.png a 640x480
// radial colour wheel with a few flat shapes. Usage: kavrin_make_inputs <folder>
#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height * 4, 255) {}
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  bool Write(const std::string& path) const {
    return stbi_write_png(path.c_str(), width_, height_, 4, pixels_.data(), width_ * 4) != 0;
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

uint8_t Byte(double v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0)); }

Rgb Hsv(double h, double s, double v) {
  h = std::fmod(h, 1.0) * 6.0;
  const int sector = static_cast<int>(h);
  const double f = h - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  const double* c = table[sector % 6];
  return {Byte(c[0]), Byte(c[1]), Byte(c[2])};
}

// Seven 75% bars over two thirds, a reversed strip, a grey ramp, a grid and a centred circle.
Canvas TestCard() {
  Canvas card(1280, 720);
  const Rgb bars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  const int w = card.width(), h = card.height();
  for (int i = 0; i < 7; ++i) {
    card.Fill(i * w / 7, 0, (i + 1) * w / 7, h * 2 / 3, bars[i]);
    card.Fill(i * w / 7, h * 2 / 3, (i + 1) * w / 7, h * 3 / 4, i % 2 ? Rgb{19, 19, 19} : bars[6 - i]);
  }
  for (int x = 0; x < w; ++x) {
    const uint8_t grey = static_cast<uint8_t>(x * 255 / (w - 1));
    card.Fill(x, h * 3 / 4, x + 1, h, {grey, grey, grey});
  }
  for (int x = 0; x < w; x += 80) card.Fill(x, 0, x + 1, h * 2 / 3, {255, 255, 255});
  for (int y = 0; y < h * 2 / 3; y += 80) card.Fill(0, y, w, y + 1, {255, 255, 255});
  const double cx = w / 2.0, cy = h / 3.0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (std::fabs(d - 200.0) < 3.0) card.Set(x, y, {255, 255, 255});
    }
  card.Fill(int(cx) - 1, int(cy) - 40, int(cx) + 2, int(cy) + 41, {0, 0, 0});
  card.Fill(int(cx) - 40, int(cy) - 1, int(cx) + 41, int(cy) + 2, {0, 0, 0});
  return card;
}

// Hue by angle, brightness falling off towards the corners; a white disc, a black triangle and a
// checkered square on top.
Canvas ColourWheel() {
  Canvas wheel(640, 480);
  const double cx = 320.0, cy = 240.0, pi = std::acos(-1.0);
  for (int y = 0; y < wheel.height(); ++y)
    for (int x = 0; x < wheel.width(); ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double angle = std::atan2(dy, dx) / (2 * pi) + 0.5;
      const double radius = std::hypot(dx, dy) / 400.0;
      wheel.Set(x, y, Hsv(angle, std::fmin(radius * 2.0, 1.0), 1.0 - radius * 0.6));
    }
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (std::hypot(x + 0.5 - 160.0, y + 0.5 - 140.0) < 60.0) wheel.Set(x, y, {255, 255, 255});
      // A triangle with its point up: between the two edges and above the base.
      const double u = (y - 280.0) / 140.0;
      if (u >= 0.0 && u <= 1.0 && std::fabs(x - 470.0) <= u * 80.0) wheel.Set(x, y, {0, 0, 0});
    }
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x)
      wheel.Set(272 + x, 48 + y, ((x / 16) + (y / 16)) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
  return wheel;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  if (!TestCard().Write(folder + "Input1.png") || !ColourWheel().Write(folder + "Input2.png")) {
    std::fprintf(stderr, "could not write the input images into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
