#include "nuvel/runtime/gtk/read_stream.h"

#include <algorithm>
#include <cstring>

namespace nuvel::gtk {

void read_stream(GInputStream* stream, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kFirstStep = 16 * 1024;
  out.clear();
  std::size_t used = 0;
  for (;;) {
    if (out.size() == used) {
      // Full (or empty): a small read first, so that a body that exactly
      // fills the vector does not double it only to learn that it ended.
      std::uint8_t probe[4096];
      const gssize n = g_input_stream_read(stream, probe, sizeof probe, nullptr, nullptr);
      if (n <= 0) break;
      out.resize(std::max(kFirstStep, used * 2));
      std::memcpy(out.data() + used, probe, static_cast<std::size_t>(n));
      used += static_cast<std::size_t>(n);
      continue;
    }
    const gssize n = g_input_stream_read(stream, out.data() + used, out.size() - used, nullptr, nullptr);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
}

}  // namespace nuvel::gtk
