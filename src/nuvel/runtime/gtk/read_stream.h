#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <vector>

namespace nuvel::gtk {

// Reads `stream` to its end into `out` (replacing what it held), straight
// into the vector: no bounce buffer, and the vector doubles as it fills, so a
// body of megabytes takes few reads and few reallocations. Meant for bodies
// the engine already holds in memory, where a read never waits on the network.
// A read error ends the body where it stopped.
void read_stream(GInputStream* stream, std::vector<std::uint8_t>& out);

}  // namespace nuvel::gtk
