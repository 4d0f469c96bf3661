/*
 * An invoke key is 16 bytes from getentropy, encoded as 20 Z85 characters.
 */
#include "nuvel/app/invoke_key.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nuvel/error.h"

namespace nuvel {

std::string z85_encode(std::span<const std::uint8_t> data) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(data.size() / 4 * 5);
  // Only whole 4-byte groups are encoded; 1 to 3 trailing bytes are dropped.
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char chunk[5];
    // Each big-endian group becomes five base-85 digits, filled from the end so the most
    // significant digit comes first.
    for (int k = 4; k >= 0; --k) {
      chunk[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

Result<std::string> generate_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  // On failure the csprng error carries the errno text.
  if (::getentropy(bytes.data(), bytes.size()) != 0) return err(Error::csprng(std::strerror(errno)));
  return z85_encode(bytes);
}

}  // namespace nuvel
