// GtkNativeWindow: a NativeWindow backed by a GtkWindow.
//
// The window reports its native events (size, position, focus, scale,
// theme, close requests, destruction) to the event loop as
// loop_event::Window. A close request never closes the window by itself: the
// core decides and calls destroy(). Sizes and positions handed out are
// physical pixels (GTK's logical pixels times the scale factor).
//
// The object keeps a reference to its GtkWindow, so the pointer stays valid
// after destroy(); signal handlers are disconnected when the object dies.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "nuvel/result.h"
#include "nuvel/runtime/platform.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkSettings GtkSettings;
typedef struct _GdkEventConfigure GdkEventConfigure;
typedef union _GdkEvent GdkEvent;
typedef struct _GParamSpec GParamSpec;

namespace nuvel::gtk {

class GtkEventLoop;

class GtkNativeWindow final : public platform::NativeWindow {
 public:
  static Result<std::unique_ptr<GtkNativeWindow>> create(GtkEventLoop& loop, platform::WindowId id,
                                                         const platform::WindowAttributes& attributes);
  ~GtkNativeWindow() override;

  platform::WindowId id() const override { return id_; }
  std::string title() const override;
  void set_title(std::string_view title) override;
  platform::PhysicalSize inner_size() const override;
  platform::PhysicalSize outer_size() const override;
  platform::PhysicalPosition inner_position() const override;
  platform::PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  bool is_visible() const override;
  void set_icon(const platform::IconView& icon) override;
  void request_close() override;
  void destroy() override;

  // The box that holds the window's web views; null once destroyed.
  GtkWidget* content() const { return alive_ ? content_ : nullptr; }
  GtkWidget* widget() const { return window_; }
  bool alive() const { return alive_; }

 private:
  GtkNativeWindow(GtkEventLoop& loop, platform::WindowId id) : loop_(loop), id_(id) {}
  void apply(const platform::WindowAttributes& attributes);
  void report(platform::WindowEvent event);
  platform::Theme current_theme() const;

  static int on_delete(GtkWidget*, GdkEvent*, GtkNativeWindow* self);
  static void on_destroy(GtkWidget*, GtkNativeWindow* self);
  void check_size();
  static void on_allocate(GtkWidget*, void* allocation, GtkNativeWindow* self);
  static int on_configure(GtkWidget*, GdkEventConfigure* event, GtkNativeWindow* self);
  static void on_active(GtkWidget*, GParamSpec*, GtkNativeWindow* self);
  static void on_scale(GtkWidget*, GParamSpec*, GtkNativeWindow* self);
  static void on_theme(GtkSettings*, GParamSpec*, GtkNativeWindow* self);

  GtkEventLoop& loop_;
  platform::WindowId id_;
  GtkWidget* window_ = nullptr;   // strong reference
  GtkWidget* content_ = nullptr;  // owned by window_
  GtkSettings* settings_ = nullptr;
  bool alive_ = true;
  platform::PhysicalSize last_size_;
  platform::PhysicalPosition last_position_;
  bool focused_ = false;
  int last_scale_ = 1;
  platform::Theme theme_ = platform::Theme::Light;
};

}  // namespace nuvel::gtk
