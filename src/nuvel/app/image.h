// Image: 8-bit RGBA pixel data, four bytes per pixel (red, green, blue,
// alpha, not premultiplied), rows from the top.
//
// The pixels are either borrowed from constant data that outlives the image
// (the packaged default icon: no copy at start-up) or owned in a vector
// (images made from page data). Copying an Image copies an owned buffer but
// only the view of a borrowed one; `to_owned()` makes an independent copy.
// The byte count is not checked against width x height x 4: page data is
// taken as given. An Image is a plain value with no thread affinity.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace nuvel {

class Image {
 public:
  // `rgba` must outlive the image and every copy of it.
  static Image borrowed(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
  static Image owned(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

  std::span<const std::uint8_t> rgba() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool is_borrowed() const { return std::holds_alternative<std::span<const std::uint8_t>>(pixels_); }

  // A copy that owns its pixels, for images that must outlive the data they
  // borrow from or be handed to code that keeps them.
  Image to_owned() const;

 private:
  using Pixels = std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>>;
  Image(Pixels pixels, std::uint32_t width, std::uint32_t height)
      : pixels_(std::move(pixels)), width_(width), height_(height) {}

  Pixels pixels_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace nuvel
