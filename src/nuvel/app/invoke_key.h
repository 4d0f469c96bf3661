// The invoke key: a per-process secret that the page-side invoke script
// sends with every call. 16 bytes from the operating system's random source,
// Z85-encoded to 20 characters. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "nuvel/result.h"

namespace nuvel {

// Z85-encodes `data`, whose length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> data);

Result<std::string> generate_invoke_key();

}  // namespace nuvel
