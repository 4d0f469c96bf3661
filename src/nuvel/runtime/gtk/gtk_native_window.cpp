/*
 * Creates a top-level GtkWindow with a vertical box as its content, applies WindowAttributes to
 * it, and turns GTK signals into window events posted to the GtkEventLoop under the window's id.
 * Each callback compares against a cached value and posts only changes. Closing takes two steps: a
 * delete event or request_close() posts CloseRequested and keeps the window, and destroy() ends
 * it, after which the destroy signal marks it dead and posts Destroyed. Sizes and positions are
 * GTK's logical values times the integer scale factor.
 */
#include "nuvel/runtime/gtk/gtk_native_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>

#include "nuvel/error.h"
#include "nuvel/runtime/gtk/gtk_event_loop.h"
#include "nuvel/runtime/gtk/gtk_signal.h"

namespace nuvel::gtk {

namespace we = platform::window_event;

namespace {

// Key under which a GtkWindow carries its platform window id, so a parent can
// be found among the toplevels by id.
constexpr const char* kWindowIdKey = "nuvel-window-id";

// Rounds half away from zero, e.g. 799.5 becomes 800.
int to_int(double logical) { return static_cast<int>(std::lround(logical)); }

// Needs width*height*4 bytes, e.g. 4096 for 32x32; extra bytes are ignored, while zero dimensions
// or short data give null. The pixels are 8-bit RGBA with alpha and rows of width*4 bytes.
GdkPixbuf* pixbuf_from_icon(const platform::IconView& icon) {
  const std::size_t needed = std::size_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < needed) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), needed);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The pixbuf keeps the bytes alive, so this reference is dropped.
  g_bytes_unref(bytes);
  return pixbuf;
}

// Scans the toplevels for the id stored under kWindowIdKey and returns the first match or null;
// only the list is freed, not the windows.
GtkWindow* find_window(platform::WindowId id) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    auto* carried = static_cast<platform::WindowId*>(g_object_get_data(G_OBJECT(it->data), kWindowIdKey));
    if (carried != nullptr && *carried == id) {
      found = GTK_WINDOW(it->data);
      break;
    }
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace

Result<std::unique_ptr<GtkNativeWindow>> GtkNativeWindow::create(GtkEventLoop& loop, platform::WindowId id,
                                                                 const platform::WindowAttributes& attributes) {
  // Parent and icon are checked before anything is created, so these errors leave no window
  // behind.
  assert(loop.on_main_thread());
  GtkWindow* parent = nullptr;
  if (attributes.parent) {
    parent = find_window(*attributes.parent);
    if (parent == nullptr) return err(Error::window_not_found());
  }
  if (attributes.icon && pixbuf_from_icon(*attributes.icon) == nullptr) {
    return err(Error::runtime(RuntimeErrorKind::InvalidIcon, "the RGBA data does not match the size"));
  }

  std::unique_ptr<GtkNativeWindow> window(new GtkNativeWindow(loop, id));
  window->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window->window_ == nullptr) return err(Error::runtime(RuntimeErrorKind::CreateWindow));
  // Takes a reference of this object's own, released by the destructor after destroying the
  // widget.
  g_object_ref_sink(window->window_);
  // The window owns its copy of the id and frees it with itself.
  g_object_set_data_full(G_OBJECT(window->window_), kWindowIdKey, new platform::WindowId(id),
                         [](gpointer data) { delete static_cast<platform::WindowId*>(data); });
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(window->window_), parent);

  // The box that web views pack into.
  window->content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window->window_), window->content_);

  GtkNativeWindow* self = window.get();
  // All handlers get this object as data, so the destructor can disconnect them by data.
  connect_signal(self->window_, "delete-event", &on_delete, self);
  connect_signal(self->window_, "destroy", &on_destroy, self);
  connect_signal(self->window_, "configure-event", &on_configure, self);
  // Without a window manager no configure event follows the first mapping;
  // an allocation always does.
  connect_signal_after(self->window_, "size-allocate", &on_allocate, self);
  connect_signal(self->window_, "notify::is-active", &on_active, self);
  connect_signal(self->window_, "notify::scale-factor", &on_scale, self);
  // Kept referenced so the theme handlers can be disconnected even after the window is gone.
  self->settings_ = gtk_widget_get_settings(self->window_);
  g_object_ref(self->settings_);
  connect_signal(self->settings_, "notify::gtk-application-prefer-dark-theme", &on_theme, self);
  connect_signal(self->settings_, "notify::gtk-theme-name", &on_theme, self);

  // The scale and theme are cached after the attributes are applied, so the first reported change
  // is measured from the state after setup.
  self->apply(attributes);
  self->last_scale_ = gtk_widget_get_scale_factor(self->window_);
  self->theme_ = self->current_theme();
  return window;
}

void GtkNativeWindow::apply(const platform::WindowAttributes& a) {
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, a.title.c_str());
  // Logical sizes are rounded to whole units.
  gtk_window_set_default_size(w, to_int(a.inner_size.width), to_int(a.inner_size.height));
  if (!a.resizable) {
    // A window the user cannot resize takes its size from its request, not
    // from the default size.
    gtk_widget_set_size_request(content_, to_int(a.inner_size.width), to_int(a.inner_size.height));
  }
  gtk_window_set_resizable(w, a.resizable ? TRUE : FALSE);

  GdkGeometry geometry{};
  int hints = 0;
  if (a.min_inner_size) {
    geometry.min_width = to_int(a.min_inner_size->width);
    geometry.min_height = to_int(a.min_inner_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (a.max_inner_size) {
    geometry.max_width = to_int(a.max_inner_size->width);
    geometry.max_height = to_int(a.max_inner_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  // Geometry hints are set only when a minimum or maximum is given.
  if (hints != 0) gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));

  // An explicit position takes precedence over centering.
  if (a.position) {
    gtk_window_move(w, to_int(a.position->x), to_int(a.position->y));
  } else if (a.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(w, a.decorations ? TRUE : FALSE);
  gtk_window_set_deletable(w, a.closable ? TRUE : FALSE);
  gtk_window_set_keep_above(w, a.always_on_top ? TRUE : FALSE);
  gtk_window_set_keep_below(w, a.always_on_bottom ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(w, a.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_accept_focus(w, a.focusable ? TRUE : FALSE);
  // The window takes focus when shown only if it is both focused and focusable.
  gtk_window_set_focus_on_map(w, (a.focused && a.focusable) ? TRUE : FALSE);
  if (a.visible_on_all_workspaces) gtk_window_stick(w);
  // create() has already checked the icon.
  if (a.icon) set_icon(*a.icon);

  // The RGBA visual is used only when the screen offers one; app-paintable stops GTK from painting
  // its own background.
  if (a.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  // Alpha goes to CSS as 0..1, e.g. {255,0,0,128} gives "rgba(255,0,0,0.501961)". The provider is
  // added to both the window and the box because a style context applies it only to its own
  // widget.
  if (a.background_color || a.transparent) {
    platform::Rgba c = a.transparent ? platform::Rgba{0, 0, 0, 0} : *a.background_color;
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window, box { background-color: rgba(" + std::to_string(c.r) + "," +
                             std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a / 255.0) +
                             "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_provider(gtk_widget_get_style_context(content_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style contexts hold the provider, so this reference is dropped.
    g_object_unref(css);
  }

  if (a.maximized) gtk_window_maximize(w);
  if (a.fullscreen) gtk_window_fullscreen(w);
  // Shown last, after maximize and fullscreen are requested.
  if (a.visible) gtk_widget_show_all(window_);
}

// Disconnecting first means destroying the window here posts no Destroyed; the widget is destroyed
// only if still alive.
GtkNativeWindow::~GtkNativeWindow() {
  if (settings_ != nullptr) {
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
  }
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (alive_) gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

std::string GtkNativeWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  // A window without a title yields an empty string.
  return t != nullptr ? t : "";
}

void GtkNativeWindow::set_title(std::string_view title) {
  gtk_window_set_title(GTK_WINDOW(window_), std::string(title).c_str());
}

double GtkNativeWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

// Client size times scale, e.g. 800x600 at scale 2 gives 1600x1200; negatives are clamped to 0.
platform::PhysicalSize GtkNativeWindow::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int scale = gtk_widget_get_scale_factor(window_);
  return {static_cast<std::uint32_t>(std::max(0, width * scale)),
          static_cast<std::uint32_t>(std::max(0, height * scale))};
}

// Frame extents include decorations; before realization there is no GdkWindow and the inner size
// is used.
platform::PhysicalSize GtkNativeWindow::outer_size() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr) return inner_size();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = gtk_widget_get_scale_factor(window_);
  return {static_cast<std::uint32_t>(std::max(0, frame.width * scale)),
          static_cast<std::uint32_t>(std::max(0, frame.height * scale))};
}

// The screen origin of the client area; unrealized windows fall back to the outer position.
platform::PhysicalPosition GtkNativeWindow::inner_position() const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int scale = gtk_widget_get_scale_factor(window_);
  return {x * scale, y * scale};
}

// The frame's top-left corner, or the window position GTK knows before realization.
platform::PhysicalPosition GtkNativeWindow::outer_position() const {
  int x = 0, y = 0;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk != nullptr) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  }
  const int scale = gtk_widget_get_scale_factor(window_);
  return {x * scale, y * scale};
}

// False once the window has been destroyed.
bool GtkNativeWindow::is_visible() const { return alive_ && gtk_widget_get_visible(window_); }

void GtkNativeWindow::set_icon(const platform::IconView& icon) {
  // An icon with mismatched data is ignored.
  if (GdkPixbuf* pixbuf = pixbuf_from_icon(icon)) {
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
  }
}

void GtkNativeWindow::request_close() {
  if (!alive_) return;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr) {
    // Never realized, so there is no native window to send the request to;
    // report it the way the delete event would.
    report(we::CloseRequested{});
    return;
  }
  // The same event the window manager sends when the close button is
  // clicked; it reaches on_delete like a real one.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // Freeing the event releases its window, so a reference is taken for it.
  event->any.window = GDK_WINDOW(g_object_ref(gdk));
  event->any.send_event = TRUE;
  // Dispatched at once; on_delete posts CloseRequested and keeps the window.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

void GtkNativeWindow::destroy() {
  // on_destroy runs during this call and posts Destroyed.
  if (alive_) gtk_widget_destroy(window_);
}

void GtkNativeWindow::report(platform::WindowEvent event) {
  // Queued; the loop delivers it later, never inside the signal.
  loop_.post(platform::loop_event::Window{id_, std::move(event)});
}

// Dark when the application prefers dark or the theme name contains "dark" in any case, e.g.
// "Adwaita-Dark" lowers to "adwaita-dark" and gives Dark.
platform::Theme GtkNativeWindow::current_theme() const {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  std::string theme_name = name != nullptr ? name : "";
  g_free(name);
  std::transform(theme_name.begin(), theme_name.end(), theme_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool dark = prefer_dark || theme_name.find("dark") != std::string::npos;
  return dark ? platform::Theme::Dark : platform::Theme::Light;
}

int GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, GtkNativeWindow* self) {
  self->report(we::CloseRequested{});
  return TRUE;  // the core decides, then calls destroy()
}

// The guard posts Destroyed once. Settings handlers are dropped here because the settings object
// outlives the window; the window's own handlers stay until the destructor.
void GtkNativeWindow::on_destroy(GtkWidget*, GtkNativeWindow* self) {
  if (!self->alive_) return;
  self->alive_ = false;
  if (self->settings_ != nullptr) g_signal_handlers_disconnect_by_data(self->settings_, self);
  self->report(we::Destroyed{});
}

// Called from both the allocation and the configure event, so the same size arriving twice posts
// one Resized.
void GtkNativeWindow::check_size() {
  const platform::PhysicalSize size = inner_size();
  if (size == last_size_) return;
  last_size_ = size;
  report(we::Resized{size});
}

void GtkNativeWindow::on_allocate(GtkWidget*, void*, GtkNativeWindow* self) { self->check_size(); }

// Returning FALSE lets GTK go on with its own handling of the event.
int GtkNativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, GtkNativeWindow* self) {
  // The event's own numbers include decorations on some window managers;
  // the window's own getters are what the core compares against.
  self->check_size();
  const platform::PhysicalPosition position = self->outer_position();
  if (position != self->last_position_) {
    self->last_position_ = position;
    self->report(we::Moved{position});
  }
  return FALSE;
}

void GtkNativeWindow::on_active(GtkWidget* widget, GParamSpec*, GtkNativeWindow* self) {
  // The notification can fire without a change in focus, hence the comparison with focused_.
  const bool focused = gtk_window_is_active(GTK_WINDOW(widget)) != FALSE;
  if (focused == self->focused_) return;
  self->focused_ = focused;
  self->report(we::Focused{focused});
}

void GtkNativeWindow::on_scale(GtkWidget* widget, GParamSpec*, GtkNativeWindow* self) {
  const int scale = gtk_widget_get_scale_factor(widget);
  if (scale == self->last_scale_) return;
  self->last_scale_ = scale;
  // Sends the new scale with the inner size measured in the new physical pixels.
  self->report(we::ScaleFactorChanged{static_cast<double>(scale), self->inner_size()});
}

void GtkNativeWindow::on_theme(GtkSettings*, GParamSpec*, GtkNativeWindow* self) {
  // A settings change need not change the result, e.g. switching between two light themes posts
  // nothing.
  const platform::Theme theme = self->current_theme();
  if (theme == self->theme_) return;
  self->theme_ = theme;
  self->report(we::ThemeChanged{theme});
}

}  // namespace nuvel::gtk
