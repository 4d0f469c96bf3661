// Small helpers for wiring GObject signals and GLib sources to C++ functions.
//
// G_CALLBACK casts a handler of any signature to the generic callback type;
// GCC rightly warns about that cast (-Wcast-function-type), except through the
// generic `void (*)()` type, which these helpers go through. Main thread only,
// like the objects they connect to.
#pragma once

#include <glib-object.h>

namespace nuvel::gtk {

template <class Fn>
GCallback as_callback(Fn* fn) {
  return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(fn));
}

template <class Fn>
gulong connect_signal(gpointer instance, const char* signal, Fn* fn, gpointer data) {
  return g_signal_connect_data(instance, signal, as_callback(fn), data, nullptr, GConnectFlags{});
}

template <class Fn>
gulong connect_signal_after(gpointer instance, const char* signal, Fn* fn, gpointer data) {
  return g_signal_connect_data(instance, signal, as_callback(fn), data, nullptr, G_CONNECT_AFTER);
}

}  // namespace nuvel::gtk
