// GtkPlatform: the Platform over GTK3 and WebKitGTK. It owns the event loop
// and the web contexts and hands out windows and web views; monitors and the
// cursor come straight from GDK.
#include "nuvel/runtime/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include <cassert>
#include <cmath>

#include "nuvel/error.h"
#include "nuvel/runtime/gtk/gtk_event_loop.h"
#include "nuvel/runtime/gtk/gtk_native_webview.h"
#include "nuvel/runtime/gtk/gtk_native_window.h"
#include "nuvel/runtime/gtk/web_context_store.h"

namespace nuvel::gtk {

namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

// Converts a GDK monitor to physical pixels by multiplying GDK's logical geometry and work area by
// the monitor's integer scale factor: a 1920x1080 monitor at scale 2 becomes 3840x2160, and an
// origin of (1920, 0) becomes (3840, 0). The name stays empty when GDK reports no model.
Monitor to_monitor(GdkMonitor* monitor) {
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  out.scale_factor = scale;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  out.position = {geometry.x * scale, geometry.y * scale};
  out.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  out.work_area_position = {work.x * scale, work.y * scale};
  out.work_area_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
  return out;
}

// The loop methods forward to the GtkEventLoop this object owns; window and web view ids come from
// two counters that start at 1 and only grow.
class GtkPlatform final : public platform::Platform {
 public:
  void start(platform::LoopHandler handler) override { loop_.start(std::move(handler)); }
  bool iterate(bool may_block) override { return loop_.iterate(may_block); }
  int exit_code() const override { return loop_.exit_code(); }
  std::shared_ptr<platform::LoopProxy> proxy() override { return loop_.proxy(); }

  Result<std::unique_ptr<platform::NativeWindow>> create_window(
      const platform::WindowAttributes& attributes) override {
    assert(loop_.on_main_thread());
    // The counter advances before creation is known to succeed, so a failed window still uses up
    // its id.
    auto window = GtkNativeWindow::create(loop_, next_window_id_++, attributes);
    if (!window) return err(std::move(window).error());
    return std::unique_ptr<platform::NativeWindow>(std::move(window).value());
  }

  Result<std::unique_ptr<platform::NativeWebview>> create_webview(platform::NativeWindow& window,
                                                                  platform::WebviewAttributes attributes) override {
    assert(loop_.on_main_thread());
    // The web view is built for a GtkNativeWindow, so a window from any other NativeWindow
    // implementation is refused here instead of being cast blindly.
    auto* native = dynamic_cast<GtkNativeWindow*>(&window);
    if (native == nullptr) {
      return err(Error::runtime(RuntimeErrorKind::CreateWebview, "the window belongs to another backend"));
    }
    auto webview = GtkNativeWebview::create(contexts_, *native, next_webview_id_++, std::move(attributes));
    if (!webview) return err(std::move(webview).error());
    return std::unique_ptr<platform::NativeWebview>(std::move(webview).value());
  }

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    const int count = gdk_display_get_n_monitors(display);
    // Monitors are listed in GDK's display order; primary_monitor() falls back to the first of
    // that order.
    for (int i = 0; i < count; ++i) out.push_back(to_monitor(gdk_display_get_monitor(display, i)));
    return out;
  }

  std::optional<Monitor> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR output priorities name no primary monitor;
    // the first one is what the user sees as such.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    return to_monitor(monitor);
  }

  Result<PhysicalPosition> cursor_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return err(Error::runtime(RuntimeErrorKind::FailedToGetCursorPosition));
    int x = 0, y = 0;
    // GDK reports the pointer in logical screen coordinates. Scaling by the factor of the monitor
    // under the pointer gives physical pixels, with a factor of 1 when no monitor covers the
    // point, so (100, 50) on a scale-2 monitor becomes (200, 100).
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{x * scale, y * scale};
  }

  // Native menus report their activations here once they exist.
  void set_menu_activation_handler(std::function<void(const std::string& id)> handler) override {
    menu_activation_ = std::move(handler);
  }

 private:
  std::function<void(const std::string& id)> menu_activation_;
  GtkEventLoop loop_;
  // Declared after the loop: web contexts go before the loop they post to.
  WebContextStore contexts_;
  platform::WindowId next_window_id_ = 1;
  platform::WebviewId next_webview_id_ = 1;
};

}  // namespace

Result<std::unique_ptr<platform::Platform>> make_platform() {
  // GTK is initialised without command-line arguments; if that fails, no platform is created.
  if (!gtk_init_check(nullptr, nullptr)) {
    return err(Error::runtime(RuntimeErrorKind::CreateWindow));
  }
  return std::unique_ptr<platform::Platform>(std::make_unique<GtkPlatform>());
}

Status save_screenshot(platform::NativeWindow& window, const std::filesystem::path& file) {
  auto* native = dynamic_cast<GtkNativeWindow*>(&window);
  // A destroyed window and one whose GdkWindow does not exist yet both end in the same error.
  GdkWindow* gdk = native != nullptr && native->alive() ? gtk_widget_get_window(native->widget()) : nullptr;
  if (gdk == nullptr) return err(Error::io("the window is not shown"));
  // The capture covers the whole GdkWindow, from its own origin, at its current width and height.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (pixbuf == nullptr) return err(Error::io("the window contents cannot be read"));
  GError* error = nullptr;
  // The trailing nullptr ends gdk_pixbuf_save's list of option key/value pairs. The pixbuf is
  // released right after, whether or not saving worked.
  const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The GError's message is copied into the Error before the GError is freed; a failure without
    // a GError gets a fixed message.
    Error failure = Error::io(error != nullptr ? error->message : "cannot write the file");
    if (error != nullptr) g_error_free(error);
    return err(std::move(failure));
  }
  return {};
}

}  // namespace nuvel::gtk
