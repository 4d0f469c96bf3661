#include "nuvel/app/default_icon.h"

#include <array>

namespace nuvel {
namespace {

struct Rgb {
  double r, g, b;
};

constexpr double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounded square covering [1, 31] on both axes with a corner radius of 7.
constexpr bool inside_tile(double x, double y) {
  constexpr double lo = 1.0, hi = 31.0, radius = 7.0;
  double dx = x - clamp(x, lo + radius, hi - radius);
  double dy = y - clamp(y, lo + radius, hi - radius);
  return x >= lo && x <= hi && y >= lo && y <= hi && dx * dx + dy * dy <= radius * radius;
}

constexpr double distance_sq_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  double vx = bx - ax, vy = by - ay;
  double t = clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return dx * dx + dy * dy;
}

// The "V": two strokes meeting at the bottom point, with rounded ends.
constexpr bool inside_v(double x, double y) {
  constexpr double half_width = 2.1;
  constexpr double limit = half_width * half_width;
  return distance_sq_to_segment(x, y, 9.5, 9.5, 16.0, 23.0) <= limit ||
         distance_sq_to_segment(x, y, 22.5, 9.5, 16.0, 23.0) <= limit;
}

// Diagonal gradient from a clear blue at the top left to teal at the bottom
// right.
constexpr Rgb tile_color(double x, double y) {
  constexpr Rgb from{48, 112, 232}, to{24, 190, 168};
  double t = clamp((x + y - 2.0) / 60.0, 0.0, 1.0);
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
}

constexpr std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(clamp(v, 0.0, 255.0) + 0.5); }

// Each pixel averages a 4 x 4 grid of samples: alpha is the share of samples
// on the tile (smooth edges), colour the average over those samples only, so
// the stored colour is straight (not premultiplied) as the format requires.
constexpr std::array<std::uint8_t, kDefaultIconBytes> render_default_icon() {
  constexpr int kSamples = 4;
  std::array<std::uint8_t, kDefaultIconBytes> out{};
  for (std::uint32_t py = 0; py < kDefaultIconSize; ++py) {
    for (std::uint32_t px = 0; px < kDefaultIconSize; ++px) {
      Rgb sum{0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = px + (sx + 0.5) / kSamples;
          double y = py + (sy + 0.5) / kSamples;
          if (!inside_tile(x, y)) continue;
          Rgb c = inside_v(x, y) ? Rgb{255, 255, 255} : tile_color(x, y);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
          ++covered;
        }
      }
      std::size_t i = (static_cast<std::size_t>(py) * kDefaultIconSize + px) * 4;
      if (covered == 0) continue;  // fully transparent: stays 0, 0, 0, 0
      out[i] = to_byte(sum.r / covered);
      out[i + 1] = to_byte(sum.g / covered);
      out[i + 2] = to_byte(sum.b / covered);
      out[i + 3] = to_byte(255.0 * covered / (kSamples * kSamples));
    }
  }
  return out;
}

constexpr std::array<std::uint8_t, kDefaultIconBytes> kDefaultIconRgba = render_default_icon();

}  // namespace

Image default_window_icon() { return Image::borrowed(kDefaultIconRgba, kDefaultIconSize, kDefaultIconSize); }

}  // namespace nuvel
