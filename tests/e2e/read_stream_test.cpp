// Reading request bodies from GLib streams: every size around the reader's
// growth steps comes back whole and unchanged, whether the stream hands out
// everything at once or a few bytes per read.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "nuvel/runtime/gtk/read_stream.h"

namespace nuvel::gtk {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  return bytes;
}

// A stream over `bytes` made of pieces of `piece` bytes each, so one read
// returns at most one piece.
GInputStream* stream_of(const std::vector<std::uint8_t>& bytes, std::size_t piece) {
  GInputStream* stream = g_memory_input_stream_new();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), g_memdup2(bytes.data() + at, n), n, g_free);
  }
  return stream;
}

TEST(ReadStreamTest, ReturnsEveryByteForSizesAroundTheGrowthSteps) {
  const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 32768, 32769, 3 * 1024 * 1024 + 7};
  const std::size_t pieces[] = {7, 4096, 1 << 30};
  for (std::size_t size : sizes) {
    for (std::size_t piece : pieces) {
      if (size / piece > 10000) continue;  // the memory stream appends pieces in quadratic time
      const auto expected = pattern(size);
      GInputStream* stream = stream_of(expected, piece);
      std::vector<std::uint8_t> out = {1, 2, 3};  // replaced, not appended to
      read_stream(stream, out);
      g_object_unref(stream);
      EXPECT_EQ(out.size(), size) << "piece " << piece;
      EXPECT_TRUE(out == expected) << "size " << size << ", piece " << piece;
      // The vector grows in steps of 16 KiB times a power of two, and a
      // body that exactly fills a step is not followed by a doubling that
      // only finds the end.
      std::size_t step = 16384;
      while (step < size) step *= 2;
      EXPECT_LE(out.capacity(), step) << "size " << size << ", piece " << piece;
    }
  }
}

}  // namespace
}  // namespace nuvel::gtk
