// The default window icon: Virlo's own 32 x 32 RGBA artwork (a rounded square
// with a blue-to-teal gradient and a white "V").
//
// The 4,096 pixel bytes are constant data computed at compile time, so the
// icon costs nothing at start-up and the Image handed out borrows them. Safe
// to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nuvel/app/image.h"

namespace nuvel {

inline constexpr std::uint32_t kDefaultIconSize = 32;
inline constexpr std::size_t kDefaultIconBytes = kDefaultIconSize * kDefaultIconSize * 4;

// Borrows the constant pixel data; no copy is made.
Image default_window_icon();

}  // namespace nuvel
