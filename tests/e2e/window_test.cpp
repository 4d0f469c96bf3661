// GTK windows: attributes as the window reports them, and the close
// protocol (a request is only reported; the window goes when destroyed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/platform_test.h"

namespace nuvel::e2e {
namespace {

namespace le = platform::loop_event;
namespace we = platform::window_event;

using GtkWindowTest = PlatformTest;

platform::PhysicalSize physical(double width, double height, double scale) {
  return {static_cast<std::uint32_t>(std::lround(width * scale)),
          static_cast<std::uint32_t>(std::lround(height * scale))};
}

TEST_F(GtkWindowTest, ReportsItsAttributesInPhysicalPixels) {
  platform::WindowAttributes attributes;
  attributes.title = "Virlo e2e";
  attributes.inner_size = {800, 600};
  auto created = platform_->create_window(attributes);
  ASSERT_TRUE(created.ok()) << created.error().message();
  auto& window = *created.value();

  const auto expected = physical(800, 600, window.scale_factor());
  ASSERT_TRUE(iterate_until([&] { return !window_events<we::Resized>(window.id()).empty(); }, &window));
  EXPECT_EQ(window.title(), "Virlo e2e");
  EXPECT_EQ(window.inner_size(), expected);
  EXPECT_EQ(window_events<we::Resized>(window.id()).back().size, expected);
  EXPECT_TRUE(window.is_visible());

  window.set_title("Renamed");
  EXPECT_EQ(window.title(), "Renamed");
}

TEST_F(GtkWindowTest, CloseRequestIsOnlyReportedUntilTheWindowIsDestroyed) {
  auto created = platform_->create_window(platform::WindowAttributes{});
  ASSERT_TRUE(created.ok()) << created.error().message();
  auto& window = *created.value();
  const auto id = window.id();
  ASSERT_TRUE(iterate_until([&] { return count<le::MainEventsCleared>() > 0; }, &window));

  window.request_close();
  ASSERT_TRUE(iterate_until([&] { return !window_events<we::CloseRequested>(id).empty(); }, &window));
  // Let the batch that carried the request end: the window must still be there.
  const auto cleared = count<le::MainEventsCleared>();
  ASSERT_TRUE(iterate_until([&] { return count<le::MainEventsCleared>() > cleared; }, &window));
  EXPECT_TRUE(window.is_visible());
  EXPECT_TRUE(window_events<we::Destroyed>(id).empty());

  window.destroy();
  ASSERT_TRUE(iterate_until([&] { return !window_events<we::Destroyed>(id).empty(); }));
  EXPECT_FALSE(window.is_visible());
  EXPECT_EQ(window_events<we::CloseRequested>(id).size(), 1u);
  EXPECT_EQ(window_events<we::Destroyed>(id).size(), 1u);
}

TEST_F(GtkWindowTest, UnknownParentIsRefused) {
  platform::WindowAttributes attributes;
  attributes.parent = 9999;
  auto created = platform_->create_window(attributes);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "window not found");
}

TEST_F(GtkWindowTest, MonitorsAndCursorComeFromTheDisplay) {
  const auto monitors = platform_->monitors();
  ASSERT_FALSE(monitors.empty());
  for (const auto& monitor : monitors) {
    EXPECT_GT(monitor.size.width, 0u);
    EXPECT_GT(monitor.size.height, 0u);
    EXPECT_GE(monitor.scale_factor, 1.0);
    EXPECT_LE(monitor.work_area_size.width, monitor.size.width);
    EXPECT_LE(monitor.work_area_size.height, monitor.size.height);
  }
  const auto primary = platform_->primary_monitor();
  ASSERT_TRUE(primary.has_value());
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), *primary), monitors.end());

  const auto cursor = platform_->cursor_position();
  ASSERT_TRUE(cursor.ok()) << cursor.error().message();
}

}  // namespace
}  // namespace nuvel::e2e
