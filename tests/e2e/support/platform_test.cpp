/*
 * Implements PlatformTest, which gives each test a started GTK platform whose event callback
 * appends every loop event to events_ and then passes the stored copy to the test's on_event_
 * hook, if one is set. iterate_until drives that platform until a condition holds, while
 * artifact_path names per-test output files and pixel_at reads one colour back from a saved
 * screenshot.
 */
#include "support/platform_test.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "nuvel/runtime/gtk/gtk_platform.h"

namespace nuvel::e2e {

void PlatformTest::SetUp() {
  auto platform = gtk::make_platform();
  ASSERT_TRUE(platform.ok()) << platform.error().message();
  platform_ = std::move(platform).value();
  platform_->start([this](platform::LoopEvent&& event, platform::ControlFlow& flow) {
    // The event is stored before the hook runs, so a count taken inside the hook already includes
    // the current event.
    events_.push_back(event);
    if (on_event_) on_event_(events_.back(), flow);
  });
}

void PlatformTest::TearDown() { platform_.reset(); }

// The name is suite.test with '/' turned into '_', e.g. "FromEitherThread/GtkLoopWakeTest" and
// "WakeDeliversPostedOnTheMainThread/Worker" give
// "FromEitherThread_GtkLoopWakeTest.WakeDeliversPostedOnTheMainThread_Worker"; outside a test it
// is "e2e".
std::filesystem::path PlatformTest::artifact_path(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "e2e";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return std::filesystem::path(NUVEL_E2E_ARTIFACT_DIR) / (name + suffix);
}

bool PlatformTest::iterate_until(const std::function<bool()>& done, platform::NativeWindow* window,
                                 std::chrono::milliseconds timeout) {
  // Without this tick a blocking iteration could sleep past the deadline
  // when nothing else happens.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // done is checked before any iteration, so a condition already true returns without running the
  // loop.
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    // A false result means the loop has ended; done gets one last check and the wait stops.
    if (!platform_->iterate(true)) {
      reached = done();
      break;
    }
    reached = done();
  }
  g_source_remove(tick);
  if (!reached && window != nullptr) {
    const auto file = artifact_path(".timeout.png");
    // A test failure is added only when the screenshot was saved; otherwise the false return is
    // left for the caller to report.
    if (gtk::save_screenshot(*window, file).ok()) ADD_FAILURE() << "timed out; screenshot saved to " << file;
  }
  return reached;
}

std::optional<std::uint32_t> pixel_at(const std::filesystem::path& png, int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (pixbuf == nullptr) return std::nullopt;
  std::optional<std::uint32_t> out;
  // An unreadable file or coordinates outside the image give nullopt.
  if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(pixbuf) && y < gdk_pixbuf_get_height(pixbuf)) {
    const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    // The first three channels are packed as 0xRRGGBB and any alpha is ignored; bytes 1f, 6f, eb
    // give 0x1f6feb.
    out = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  g_object_unref(pixbuf);
  return out;
}

}  // namespace nuvel::e2e
