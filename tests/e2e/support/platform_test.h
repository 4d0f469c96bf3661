// PlatformTest: the fixture of the end-to-end tests. It creates the GTK
// platform, starts its loop with a handler that records every event, and
// iterates the loop until a condition holds.
//
// iterate_until() is the only way tests wait: it iterates (a periodic timer
// makes sure a blocking iteration comes back to check the condition) until
// the condition holds or the deadline passes; on a deadline it saves a
// screenshot of the window it was given to <build dir>/<suite>.<test>.png so a
// hung page can be looked at. The deadline only guards against hangs; no
// test asserts on durations.
//
// Main thread only, like the platform.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "nuvel/runtime/platform.h"

namespace nuvel::e2e {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Iterates the platform until `done()` holds (true) or `timeout` passes
  // (false, after saving a screenshot of `window` when one is given).
  bool iterate_until(const std::function<bool()>& done, platform::NativeWindow* window = nullptr,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));


 public:
  // Where a test writes files worth keeping (screenshots), named after the
  // running test.
  static std::filesystem::path artifact_path(const std::string& suffix);

 protected:

  // Recorded window events of `id` holding an E.
  template <class E>
  std::vector<E> window_events(platform::WindowId id) const {
    std::vector<E> out;
    for (const auto& event : events_) {
      const auto* window = std::get_if<platform::loop_event::Window>(&event);
      if (window == nullptr || window->id != id) continue;
      if (const auto* e = std::get_if<E>(&window->event)) out.push_back(*e);
    }
    return out;
  }

  template <class E>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& event : events_) n += std::holds_alternative<E>(event) ? 1 : 0;
    return n;
  }

  std::unique_ptr<platform::Platform> platform_;
  std::vector<platform::LoopEvent> events_;
  // Optional per-test reaction to an event, called after it was recorded.
  std::function<void(const platform::LoopEvent&, platform::ControlFlow&)> on_event_;
};

// Reads one pixel of a PNG file as 0xRRGGBB; nullopt when unreadable.
std::optional<std::uint32_t> pixel_at(const std::filesystem::path& png, int x, int y);

}  // namespace nuvel::e2e
