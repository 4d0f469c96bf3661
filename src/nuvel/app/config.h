// Config: the application's configuration record, and WindowConfig, the
// description of one window and the web view it holds.
//
// The record is built once in code at start (make_virlo_config) and never
// changes afterwards; readers use plain field access, from any thread, on
// their own copy or on the AppManager's. WindowConfig is also the form in
// which pages describe new windows, so it can be read from JSON:
// window_config_from_json accepts the camelCase keys, their kebab-case
// aliases, or the positional array form, and fills every missing key with its
// default.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/result.h"
#include "nuvel/url.h"

namespace nuvel {

// ---------------------------------------------------------------------------
// Supporting values of a window record.

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };

// One byte per channel; alpha 255 is opaque.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Keeps a window inside the work area of its monitor: either on/off, or with
// a margin (physical pixels) left free at the right and bottom.
struct PreventOverflow {
  struct Margin {
    std::uint32_t width = 0, height = 0;
    bool operator==(const Margin&) const = default;
  };
  std::variant<bool, Margin> value = true;
  bool operator==(const PreventOverflow&) const = default;
};

enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

// Platform materials behind a transparent window. Effect names are kept as
// their JSON texts ("sidebar", "hudWindow", ...); they are checked against
// the known list when read.
struct WindowEffectsConfig {
  std::vector<std::string> effects;
  std::optional<WindowEffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffectsConfig&) const = default;
};

// Where a web view's page comes from. Page address resolution (window/) turns
// it into the URL the web view loads.
struct WebviewUrl {
  // An absolute URL, loaded unchanged.
  struct External {
    Url url;
    bool operator==(const External&) const = default;
  };
  // A path relative to the application's front-end location.
  struct App {
    std::filesystem::path path;
    bool operator==(const App&) const = default;
  };
  // An absolute URL of a custom scheme, loaded unchanged.
  struct CustomProtocol {
    Url url;
    bool operator==(const CustomProtocol&) const = default;
  };

  std::variant<External, App, CustomProtocol> value{App{"index.html"}};

  bool operator==(const WebviewUrl&) const = default;
};

// ---------------------------------------------------------------------------
// One window and its web view. Field order is the positional JSON order.

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Nuvel App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // absent: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffectsConfig> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottlingPolicy> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowConfig&) const = default;
};

// Number of fields, i.e. the length of the positional JSON form.
inline constexpr std::size_t kWindowConfigFieldCount = 61;

// Reads a window record from JSON (an object or the positional array). The
// error is Error::json whose detail() is the reader's text.
Result<WindowConfig> window_config_from_json(const nlohmann::ordered_json& json);
// The object form with every key in field order (absent values as null); it
// reads back to an equal record.
nlohmann::ordered_json window_config_to_json(const WindowConfig& config);

// Reads a colour in any of the forms pages send: "#rgb", "#rrggbb",
// "#rrggbbaa" (the "#" optional), [r,g,b], [r,g,b,a], {red,green,blue,alpha?}.
Result<Color> color_from_json(const nlohmann::ordered_json& json);
// A string that parses as an absolute URL is external; any other string is an
// application path.
Result<WebviewUrl> webview_url_from_json(const nlohmann::ordered_json& json);

// Hooks for nlohmann's get<T>() / assignment, so records nest in command
// arguments. from_json throws nlohmann::json::exception whose what() is the
// same text as the detail of the errors above.
void from_json(const nlohmann::ordered_json& json, WindowConfig& config);
void to_json(nlohmann::ordered_json& json, const WindowConfig& config);
void from_json(const nlohmann::ordered_json& json, Color& color);
void from_json(const nlohmann::ordered_json& json, WebviewUrl& url);

// ---------------------------------------------------------------------------
// Security settings.

// A content security policy: one policy text, or directives in order, each
// with its sources.
struct ContentSecurityPolicy {
  using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;
  std::variant<std::string, Directives> value;
  // The policy as a header value ("default-src 'self'; img-src data:").
  std::string to_string() const;
  bool operator==(const ContentSecurityPolicy&) const = default;
};

// Whether the host may add nonces and hashes to the policy: `true` forbids it
// everywhere, a list forbids it for the named directives only.
struct DisabledCspModification {
  std::variant<bool, std::vector<std::string>> value = false;
  bool can_modify(std::string_view directive) const;
  bool operator==(const DisabledCspModification&) const = default;
};

struct AssetProtocolConfig {
  std::vector<std::string> scope;  // allowed paths
  bool enable = false;
  bool operator==(const AssetProtocolConfig&) const = default;
};

enum class SecurityPattern { Brownfield, Isolation };

struct SecurityConfig {
  std::optional<ContentSecurityPolicy> csp;
  std::optional<ContentSecurityPolicy> dev_csp;  // development builds only
  bool freeze_prototype = false;
  DisabledCspModification disabled_csp_modification;
  AssetProtocolConfig asset_protocol;
  SecurityPattern pattern = SecurityPattern::Brownfield;
  // The granted capability travels with the permission data, not here.
  std::vector<nlohmann::ordered_json> capabilities;
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;  // extra response headers
  bool operator==(const SecurityConfig&) const = default;
};

// ---------------------------------------------------------------------------
// Sections of the record.

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<nlohmann::ordered_json> tray_icon;
  bool macos_private_api = false;
  bool with_global_api = false;  // expose the bridge as a global object
  bool enable_gtk_app_id = false;
  bool operator==(const AppConfig&) const = default;
};

// The front-end files: a URL, a directory, or a list of files.
struct FrontendDist {
  std::variant<Url, std::filesystem::path, std::vector<std::filesystem::path>> value;
  bool operator==(const FrontendDist&) const = default;
};

// Build-tool settings; the program never reads them at run time.
struct BuildConfig {
  std::optional<FrontendDist> frontend_dist;
  std::optional<Url> dev_url;  // development builds only
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::vector<std::filesystem::path> additional_watch_folders;
  bool operator==(const BuildConfig&) const = default;
};

struct LinuxRpmBundleConfig {
  std::string release = "1";
  std::uint32_t epoch = 0;
  std::vector<std::string> depends;
  bool operator==(const LinuxRpmBundleConfig&) const = default;
};

struct MacOsBundleConfig {
  std::vector<std::string> frameworks;
  std::optional<std::string> minimum_system_version = "10.13";
  std::optional<std::string> signing_identity;
  bool hardened_runtime = true;
  std::optional<std::filesystem::path> entitlements;
  bool operator==(const MacOsBundleConfig&) const = default;
};

struct IosBundleConfig {
  std::vector<std::string> frameworks;
  std::string minimum_system_version = "13.0";
  std::optional<std::string> development_team;
  bool operator==(const IosBundleConfig&) const = default;
};

// Packaging data; not read at run time.
struct BundleConfig {
  bool active = false;
  std::vector<std::string> icon;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::vector<std::string> resources;
  LinuxRpmBundleConfig rpm;
  MacOsBundleConfig macos;
  IosBundleConfig ios;
  bool operator==(const BundleConfig&) const = default;
};

struct Config {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  // Per-plugin settings, in insertion order.
  nlohmann::ordered_map<std::string, nlohmann::ordered_json> plugins;

  // The settings of one plugin; JSON null when it has none.
  nlohmann::ordered_json plugin_config(std::string_view name) const;

  bool operator==(const Config&) const = default;
};

// The program's fixed record; `remote_url` is the remote application's
// address (an https URL ending in "/"). Fails when it does not parse.
Result<Config> make_virlo_config(std::string_view remote_url);

}  // namespace nuvel
