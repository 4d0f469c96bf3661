// Window and Webview: shared handles on a native window and a web view.
//
// Handles are plain values: the registries hold copies and lookups return
// copies. The native objects themselves live in the runtime's window store on
// the main thread; a handle reaches them by running work there (at once when
// already on the main thread, otherwise posted, waiting for the answer where
// a value is returned). Every method is safe from any thread.
#pragma once

#include <memory>
#include <string>

#include "nuvel/app/app_handle.h"
#include "nuvel/app/resource_table.h"
#include "nuvel/guarded.h"
#include "nuvel/result.h"
#include "nuvel/runtime/native_runtime.h"

namespace nuvel {

using SharedResourceTable = std::shared_ptr<Guarded<ResourceTable>>;
SharedResourceTable make_resource_table();

class Window {
 public:
  Window(AppHandle app, std::string label, RuntimeWindowId id)
      : app_(std::move(app)), label_(std::move(label)), id_(id), resources_(make_resource_table()) {}

  const std::string& label() const { return label_; }
  RuntimeWindowId id() const { return id_; }
  const AppHandle& app_handle() const { return app_; }
  const SharedResourceTable& resources_table() const { return resources_; }

  Result<std::string> title() const;
  Result<platform::PhysicalSize> inner_size() const;
  Result<double> scale_factor() const;
  // Asks the window to close: the close-request flow runs (pages may veto).
  Status close() const;
  // Releases the native window at once, without asking.
  Status destroy() const;

 private:
  AppHandle app_;
  std::string label_;
  RuntimeWindowId id_;
  SharedResourceTable resources_;
};

class Webview {
 public:
  Webview(AppHandle app, std::string label, std::string window_label, RuntimeWindowId window_id,
          RuntimeWebviewId id)
      : app_(std::move(app)),
        label_(std::move(label)),
        window_label_(std::move(window_label)),
        window_id_(window_id),
        id_(id),
        resources_(make_resource_table()) {}

  const std::string& label() const { return label_; }
  const std::string& window_label() const { return window_label_; }
  RuntimeWindowId window_id() const { return window_id_; }
  RuntimeWebviewId id() const { return id_; }
  const AppHandle& app_handle() const { return app_; }
  const SharedResourceTable& resources_table() const { return resources_; }

  // Evaluates a script in the page without waiting for it to run.
  Status eval(std::string script) const;
  Result<std::string> url() const;

 private:
  AppHandle app_;
  std::string label_;
  std::string window_label_;
  RuntimeWindowId window_id_;
  RuntimeWebviewId id_;
  SharedResourceTable resources_;
};

}  // namespace nuvel
