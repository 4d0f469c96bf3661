/*
 * Images hold either a borrowed span (variant index 0) or an owned vector (index 1); rgba() views
 * either, and to_owned copies that view.
 */
#include "nuvel/app/image.h"

#include <utility>

namespace nuvel {

Image Image::borrowed(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return Image(Pixels(std::in_place_index<0>, rgba), width, height);
}

Image Image::owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  return Image(Pixels(std::in_place_index<1>, std::move(rgba)), width, height);
}

std::span<const std::uint8_t> Image::rgba() const {
  // A span is returned as is; otherwise the span views the owned vector and is valid only while
  // this image lives.
  if (const auto* view = std::get_if<0>(&pixels_)) return *view;
  return std::get<1>(pixels_);
}

Image Image::to_owned() const {
  auto pixels = rgba();
  return owned(std::vector<std::uint8_t>(pixels.begin(), pixels.end()), width_, height_);
}

}  // namespace nuvel
