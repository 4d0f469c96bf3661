#include "nuvel/runtime/gtk/read_stream.h"

namespace nuvel::gtk {

void read_stream(GInputStream* stream, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kFirstStep = 16 * 1024;
  out.clear();
  std::size_t used = 0;
  for (;;) {
    if (out.size() == used) out.resize(used == 0 ? kFirstStep : used * 2);
    const gssize n = g_input_stream_read(stream, out.data() + used, out.size() - used, nullptr, nullptr);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
}

}  // namespace nuvel::gtk
