// AppTest: an end-to-end fixture that runs a whole application on the GTK
// backend against a page served by the test's own loopback server.
//
// start_app() builds the application with the server's page as the remote
// address and starts its loop; run_until() iterates until a condition holds
// (saving a screenshot of the main window on timeout). Pages report results
// by POSTing to the server's "/report" (see HttpServer::reports()).
// Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nuvel/app/app.h"
#include "support/http_server.h"

namespace nuvel::e2e {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds and starts the application; the remote address is the server's
  // `page`. `configure` may add plugins or hooks; `tweak` may change the
  // context (windows, configuration) before the build.
  void start_app(const std::string& page = "/", const std::function<void(Builder&)>& configure = {},
                 const std::function<void(Context&)>& tweak = {});

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until `count` reports have arrived; returns them all.
  std::vector<std::string> wait_for_reports(std::size_t count);
  // Waits for the first finished load of the main web view.
  bool wait_for_page_load();

  platform::NativeWindow* main_window();
  platform::NativeWebview* main_webview();

  // Serves `html` at `path`, with the page-reporting helper `report(value)`
  // defined before it.
  void serve_page(const std::string& path, const std::string& html);

  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<App> app_;
  std::vector<std::string> run_events_;
  int page_loads_finished_ = 0;
};

}  // namespace nuvel::e2e
