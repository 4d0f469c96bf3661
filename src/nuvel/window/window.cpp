/*
 * Implements the Window and Webview queries and commands. Reads go through with_native_window or
 * run_on_main: these look the native object up by id on the main thread, wait for the answer and
 * turn a missing object into a not-found error. close and destroy only post a message. eval runs
 * at once on the main thread and is posted as a task anywhere else.
 */
#include "nuvel/window/window.h"

namespace nuvel {

SharedResourceTable make_resource_table() {
  return std::make_shared<Guarded<ResourceTable>>("poisoned resource table");
}

namespace {

// Runs `f` with the native window on the main thread; WindowNotFound when it
// is gone.
template <class F>
auto with_native_window(const AppHandle& app, RuntimeWindowId id, F f)
    -> Result<std::invoke_result_t<F, platform::NativeWindow&>> {
  using R = std::invoke_result_t<F, platform::NativeWindow&>;
  const NativeRuntimeHandle& runtime = app.runtime();
  // The lambda yields nullopt when the id no longer names a window. That keeps two failures apart:
  // a runtime failure is the error of run_on_main itself, and a gone window is the empty optional.
  auto result = runtime.run_on_main([&runtime, id, &f]() -> std::optional<R> {
    platform::NativeWindow* window = runtime.runtime().native_window(id);
    if (!window) return std::nullopt;
    return f(*window);
  });
  if (!result.ok()) return err(std::move(result).error());
  if (!*result) return err(Error::runtime(RuntimeErrorKind::WindowNotFound));
  return std::move(**result);
}

}  // namespace

Result<std::string> Window::title() const {
  return with_native_window(app_, id_, [](platform::NativeWindow& w) { return w.title(); });
}

Result<platform::PhysicalSize> Window::inner_size() const {
  return with_native_window(app_, id_, [](platform::NativeWindow& w) { return w.inner_size(); });
}

Result<double> Window::scale_factor() const {
  return with_native_window(app_, id_, [](platform::NativeWindow& w) { return w.scale_factor(); });
}

Status Window::close() const { return app_.runtime().send_user_message(message::WindowClose{id_}); }

Status Window::destroy() const { return app_.runtime().send_user_message(message::WindowDestroy{id_}); }

Status Webview::eval(std::string script) const {
  const NativeRuntimeHandle& runtime = app_.runtime();
  // Captures copies of the runtime handle, the ids and the script, because a posted task may run
  // after this call returns. A web view that is gone by then is skipped without any error.
  auto run = [runtime, window = window_id_, id = id_, script = std::move(script)] {
    if (platform::NativeWebview* webview = runtime.runtime().native_webview(window, id))
      webview->evaluate_script(script);
  };
  if (runtime.is_main_thread()) {
    run();
    return {};
  }
  return runtime.send_user_message(message::Task{std::move(run)});
}

Result<std::string> Webview::url() const {
  const NativeRuntimeHandle& runtime = app_.runtime();
  auto result = runtime.run_on_main([&]() -> std::optional<std::string> {
    platform::NativeWebview* webview = runtime.runtime().native_webview(window_id_, id_);
    if (!webview) return std::nullopt;
    return webview->url();
  });
  if (!result.ok()) return err(std::move(result).error());
  if (!*result) return err(Error::webview_not_found());
  return std::move(**result);
}

}  // namespace nuvel
