/*
 * Implements a plugin assembled from optional hooks, plus the helper that initializes any plugin
 * with its configuration entry. Builder setters store each hook in the plugin the builder owns,
 * and build() hands that plugin over. Each Plugin callback forwards to its hook when one is set
 * and otherwise behaves like the base default. initialize stores a copy of the app handle, runs
 * the setup hook at most once, then copies the plugin's URI scheme handlers into the manager's
 * shared table.
 */
#include "nuvel/app/plugin.h"

#include "nuvel/app/app_handle.h"
#include "nuvel/app/app_manager.h"
#include "nuvel/error.h"
#include "nuvel/fill.h"

namespace nuvel {

namespace {

// How a JSON value that was not expected is named in type errors.
std::string unexpected(const nlohmann::ordered_json& value) {
  // Strings and scalars are shown through dump(), so 5 becomes "integer `5`" and "x" keeps its
  // JSON quotes; null falls through to "unit value".
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: return "map";
    case nlohmann::ordered_json::value_t::array: return "sequence";
    case nlohmann::ordered_json::value_t::string: return "string " + value.dump();
    case nlohmann::ordered_json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::number_float: return "floating point `" + value.dump() + "`";
    default: return "unit value";
  }
}

}  // namespace

// The plugin's constructor is private, but the nested Builder can still call it.
NuvelPlugin::Builder::Builder(std::string name) : plugin_(new NuvelPlugin(std::move(name))) {}

NuvelPlugin::Builder& NuvelPlugin::Builder::setup(SetupHook hook) {
  // Every setter replaces any earlier value, so a repeated call keeps only the last hook.
  plugin_->setup_ = std::move(hook);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::invoke_handler(InvokeHandler handler) {
  plugin_->invoke_handler_ = std::move(handler);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::js_init_script(std::string script, bool main_frame_only) {
  plugin_->js_init_script_ = InitializationScript{std::move(script), main_frame_only};
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::register_uri_scheme_protocol(std::string scheme,
                                                                        UriSchemeHandler handler) {
  // Registering the same scheme twice keeps the later handler.
  plugin_->uri_scheme_protocols_[std::move(scheme)] = std::move(handler);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::on_navigation(NavigationHook hook) {
  plugin_->on_navigation_ = std::move(hook);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::on_page_load(PageLoadHook hook) {
  plugin_->on_page_load_ = std::move(hook);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::on_event(EventHook hook) {
  plugin_->on_event_ = std::move(hook);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::on_window_ready(WindowHook hook) {
  plugin_->on_window_ready_ = std::move(hook);
  return *this;
}
NuvelPlugin::Builder& NuvelPlugin::Builder::on_webview_ready(WebviewHook hook) {
  plugin_->on_webview_ready_ = std::move(hook);
  return *this;
}
// Moves the plugin out and leaves the builder holding null, so build() must end the chain.
std::unique_ptr<NuvelPlugin> NuvelPlugin::Builder::build() { return std::move(plugin_); }

NuvelPlugin::NuvelPlugin(std::string name) : name_(std::move(name)) {}
NuvelPlugin::~NuvelPlugin() = default;

Status NuvelPlugin::initialize(const AppHandle& app, const nlohmann::ordered_json& config) {
  app_ = std::make_unique<AppHandle>(app);
  if (setup_) {
    // The hook is taken and cleared before the configuration check, so a later initialize skips
    // setup even when this one fails.
    SetupHook setup = std::move(*setup_);
    setup_.reset();
    // Built-in modules take no configuration.
    if (!config.is_null()) {
      std::string description = fill("invalid type: {}, expected unit", {unexpected(config)});
      return err(Error::wrapped(
          fill("Error deserializing 'plugins.{}' within your Nuvel configuration: {}", {name_, description})));
    }
    // api refers to app and config, so it is valid only during the setup call.
    PluginApi api{app, name_, config};
    NUVEL_TRY(setup(app, api));
  }
  // Runs on every initialize, with or without a setup hook; a scheme that another plugin already
  // registered is replaced.
  auto protocols = app.manager().webview.uri_scheme_protocols.lock();
  for (auto& [scheme, handler] : uri_scheme_protocols_) (*protocols)[scheme] = handler;
  return {};
}

void NuvelPlugin::window_created(const Window& window) {
  if (on_window_ready_) on_window_ready_(window);
}
void NuvelPlugin::webview_created(const Webview& webview) {
  if (on_webview_ready_) on_webview_ready_(webview);
}
bool NuvelPlugin::on_navigation(const Webview& webview, const std::string& url) {
  // With no hook, navigation is allowed.
  return !on_navigation_ || on_navigation_(webview, url);
}
void NuvelPlugin::on_page_load(const Webview& webview, const PageLoadPayload& payload) {
  if (on_page_load_) on_page_load_(webview, payload);
}
void NuvelPlugin::on_event(const AppHandle& app, const RunEvent& event) {
  if (on_event_) on_event_(app, event);
}
bool NuvelPlugin::extend_api(Invoke& invoke) { return invoke_handler_ && invoke_handler_(invoke); }

Status initialize_plugin(Plugin& plugin, const AppHandle& app) {
  std::string name = plugin.name();
  nlohmann::ordered_json config = app.manager().config.plugin_config(name);
  Status status = plugin.initialize(app, config);
  // Only the inner message survives, so the original error kind is lost.
  if (!status.ok()) return err(Error::plugin_initialization(name, status.error().message()));
  return {};
}

}  // namespace nuvel
