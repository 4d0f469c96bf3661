/*
 * Reads and writes window configuration JSON through a table of fields that pairs each JSON key
 * and alias with decode and encode functions chosen by member type. Decoders signal failures by
 * throwing DecodeError, which derives from nlohmann's exception; the public entry points catch it
 * through `catching` and turn it into a Result carrying the message. Encoders produce forms the
 * decoders accept again. The file also serializes content security policies, answers which
 * directives may be modified, and builds Virlo's fixed configuration from a remote address.
 */
#include "nuvel/app/config.h"

#include <algorithm>
#include <limits>

#include "nuvel/error.h"
#include "nuvel/fill.h"

namespace nuvel {
namespace {

using J = nlohmann::ordered_json;

// A decoding failure with our own text. Deriving from nlohmann's exception
// base lets these records nest inside other get<T>() calls, whose callers
// already catch nlohmann::json::exception; what() is exactly the text.
class DecodeError : public nlohmann::json::exception {
 public:
  explicit DecodeError(const std::string& text) : exception(0, text.c_str()) {}
};

// Marked noreturn so decoders such as hex_value and read_unsigned may end in a call to it without
// a return statement.
[[noreturn]] void fail(const std::string& text) { throw DecodeError(text); }

[[noreturn]] void fail_type(const J& json, std::string_view expected) {
  // For example, a number given where a window object is expected yields "invalid type: number,
  // expected struct WindowConfig".
  fail(fill("invalid type: {}, expected {}", {json.type_name(), expected}));
}

// Lists variant names the way the reader's messages do: "`a` or `b`", or
// "one of `a`, `b`, `c`".
[[noreturn]] void fail_variant(std::string_view got, std::initializer_list<std::string_view> names) {
  // With two names: "unknown variant `x`, expected `default` or `fluentOverlay`". With three:
  // "expected one of `disabled`, `suspend`, `throttle`".
  std::string expected;
  if (names.size() == 2) {
    expected = fill("`{}` or `{}`", {*names.begin(), *(names.begin() + 1)});
  } else {
    expected = "one of ";
    bool first = true;
    for (auto name : names) {
      if (!first) expected += ", ";
      first = false;
      expected += fill("`{}`", {name});
    }
  }
  fail(fill("unknown variant `{}`, expected {}", {got, expected}));
}

// Only A to Z are lowered; other bytes, including UTF-8 sequences, pass through unchanged
// regardless of locale.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Unsigned integer of a fixed width; floats and out-of-range values fail.
template <class Int>
Int read_unsigned(const J& json, std::string_view type) {
  // Integers built in code are stored signed, parsed ones unsigned; both count.
  if (json.is_number_integer()) {
    // The sign is checked first because a negative value read as uint64 would wrap to a huge
    // number. For u8, both -1 and 256 fail with "invalid value: integer `256`, expected u8".
    bool negative = !json.is_number_unsigned() && json.get<std::int64_t>() < 0;
    if (negative || json.get<std::uint64_t>() > std::numeric_limits<Int>::max())
      fail(fill("invalid value: integer `{}`, expected {}", {json.dump(), type}));
    return static_cast<Int>(json.get<std::uint64_t>());
  }
  // 1.5 gives "invalid type: floating point `1.5`, expected u8"; strings, objects and other kinds
  // fall through to fail_type.
  if (json.is_number_float()) fail(fill("invalid type: floating point `{}`, expected {}", {json.dump(), type}));
  fail_type(json, type);
}

// ---------------------------------------------------------------------------
// Field decoders. All plain overloads are declared before the templates that
// call them, because unqualified calls on built-in types find only what is
// visible at the template's definition.

void decode(const J& json, bool& out) { out = json.get<bool>(); }
// A non-string throws nlohmann's type_error, which `catching` reports like any other decoding
// error.
void decode(const J& json, std::string& out) { out = json.get<std::string>(); }

void decode(const J& json, double& out) {
  // nlohmann would also turn a boolean into a number; a page sending `true`
  // for a width is a mistake worth reporting.
  if (!json.is_number()) fail(fill("[json.exception.type_error.302] type must be number, but is {}", {json.type_name()}));
  out = json.get<double>();
}

void decode(const J& json, std::filesystem::path& out) { out = json.get<std::string>(); }


void decode(const J& json, Theme& out) {
  // Case-insensitive: "DARK" gives Dark, while any other string, "foo" included, gives Light
  // rather than an error.
  out = ascii_lower(json.get<std::string>()) == "dark" ? Theme::Dark : Theme::Light;
}

void decode(const J& json, TitleBarStyle& out) {
  // Unknown text falls back to Visible instead of failing, unlike the case-sensitive enums below.
  auto text = ascii_lower(json.get<std::string>());
  out = text == "transparent" ? TitleBarStyle::Transparent
        : text == "overlay"   ? TitleBarStyle::Overlay
                              : TitleBarStyle::Visible;
}

void decode(const J& json, ScrollBarStyle& out) {
  // The match is case-sensitive: "FluentOverlay" is rejected.
  auto text = json.get<std::string>();
  if (text == "default") {
    out = ScrollBarStyle::Default;
  } else if (text == "fluentOverlay") {
    out = ScrollBarStyle::FluentOverlay;
  } else {
    fail_variant(text, {"default", "fluentOverlay"});
  }
}

void decode(const J& json, BackgroundThrottlingPolicy& out) {
  auto text = json.get<std::string>();
  if (text == "disabled") {
    out = BackgroundThrottlingPolicy::Disabled;
  } else if (text == "suspend") {
    out = BackgroundThrottlingPolicy::Suspend;
  } else if (text == "throttle") {
    out = BackgroundThrottlingPolicy::Throttle;
  } else {
    fail_variant(text, {"disabled", "suspend", "throttle"});
  }
}

void decode(const J& json, WindowEffectState& out) {
  auto text = json.get<std::string>();
  if (text == "followsWindowActiveState") {
    out = WindowEffectState::FollowsWindowActiveState;
  } else if (text == "active") {
    out = WindowEffectState::Active;
  } else if (text == "inactive") {
    out = WindowEffectState::Inactive;
  } else {
    fail_variant(text, {"followsWindowActiveState", "active", "inactive"});
  }
}

void decode(const J& json, WebviewUrl& out) {
  // Text that Url::parse accepts becomes External; any other string is kept as an app path.
  // Decoding never yields CustomProtocol.
  if (!json.is_string()) fail("data did not match any variant of untagged enum WebviewUrl");
  const auto& text = json.get_ref<const std::string&>();
  if (auto url = Url::parse(text)) {
    out.value = WebviewUrl::External{*url};
  } else {
    out.value = WebviewUrl::App{text};
  }
}

// Tries `read`; a failure means "not this form" rather than an error.
template <class T, class F>
std::optional<T> attempt(F read) {
  // Only nlohmann exceptions, DecodeError included, mean "not this form"; other exceptions still
  // propagate.
  try {
    return read();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Nothing for anything but an integer from 0 to 255, so callers can try another form.
std::optional<std::uint8_t> byte_of(const J& json) {
  return attempt<std::uint8_t>([&] { return read_unsigned<std::uint8_t>(json, "u8"); });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A non-hex character aborts the whole color decode.
  fail("invalid digit found in string");
}

Color color_from_hex(std::string_view text) {
  auto first = text.find_first_not_of(" \t\n\r\f\v");
  auto last = text.find_last_not_of(" \t\n\r\f\v");
  // Surrounding whitespace is trimmed, and a string of only whitespace becomes empty, so it fails
  // the length check.
  text = first == std::string_view::npos ? std::string_view{} : text.substr(first, last - first + 1);
  if (text.starts_with('#')) text.remove_prefix(1);

  auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_value(text[i]) * 16 + hex_value(text[i + 1])); };
  switch (text.size()) {
    case 3: {
      // Multiplying a digit by 17 repeats it: "f" gives 15*17 = 255 (0xff), "8" gives 136 (0x88).
      auto digit = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_value(text[i]) * 17); };
      return {digit(0), digit(1), digit(2), 255};
    }
    // "#ff8000" gives red 255, green 128, blue 0 and alpha 255.
    case 6: return {pair(0), pair(2), pair(4), 255};
    // The fourth pair is alpha: "#00000080" is black with alpha 128.
    case 8: return {pair(0), pair(2), pair(4), pair(6)};
    default: fail("Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff");
  }
}

void decode(const J& json, Color& out) {
  // Any string is the hex form, so its own errors are the ones reported.
  if (json.is_string()) {
    out = color_from_hex(json.get_ref<const std::string&>());
    return;
  }
  // A 3-element array keeps the default alpha of 255. If any element is not a byte, this form is
  // skipped and the object form is tried next.
  if (json.is_array() && (json.size() == 3 || json.size() == 4)) {
    std::array<std::uint8_t, 4> c{0, 0, 0, 255};
    bool all = true;
    for (std::size_t i = 0; i < json.size() && all; ++i) {
      auto byte = byte_of(json[i]);
      all = byte.has_value();
      if (all) c[i] = *byte;
    }
    if (all) {
      out = {c[0], c[1], c[2], c[3]};
      return;
    }
  }
  if (json.is_object() && json.contains("red") && json.contains("green") && json.contains("blue")) {
    auto r = byte_of(json["red"]), g = byte_of(json["green"]), b = byte_of(json["blue"]);
    std::optional<std::uint8_t> a = 255;
    // A missing or null alpha stays 255; an invalid alpha makes the object form fail.
    if (json.contains("alpha") && !json["alpha"].is_null()) a = byte_of(json["alpha"]);
    if (r && g && b && a) {
      out = {*r, *g, *b, *a};
      return;
    }
  }
  fail("data did not match any variant of untagged enum InnerColor");
}

void decode(const J& json, PreventOverflow& out) {
  if (json.is_boolean()) {
    out.value = json.get<bool>();
    return;
  }
  // Both keys must hold u32 integers; a negative or fractional margin rejects the form, as does a
  // missing key.
  if (json.is_object() && json.contains("width") && json.contains("height")) {
    auto w = attempt<std::uint32_t>([&] { return read_unsigned<std::uint32_t>(json["width"], "u32"); });
    auto h = attempt<std::uint32_t>([&] { return read_unsigned<std::uint32_t>(json["height"], "u32"); });
    if (w && h) {
      out.value = PreventOverflow::Margin{*w, *h};
      return;
    }
  }
  fail("data did not match any variant of untagged enum PreventOverflow");
}

// A missing key fails with, for example, "missing field `x`".
const J& required(const J& object, const char* key) {
  if (!object.contains(key)) fail(fill("missing field `{}`", {key}));
  return object[key];
}

// Accepts {"x": 10, "y": 20} or the pair [10, 20]; other arrays and other types fail.
void decode(const J& json, LogicalPosition& out) {
  if (json.is_object()) {
    decode(required(json, "x"), out.x);
    decode(required(json, "y"), out.y);
  } else if (json.is_array() && json.size() == 2) {
    decode(json[0], out.x);
    decode(json[1], out.y);
  } else {
    fail_type(json, "struct LogicalPosition");
  }
}

// The effect names accepted by the WindowEffectsConfig decoder, listed in this order in its error
// message.
constexpr std::string_view kEffectNames[] = {
    "appearanceBased", "light",          "dark",        "mediumLight",          "ultraDark",
    "titlebar",        "selection",      "menu",        "popover",              "sidebar",
    "headerView",      "sheet",          "windowBackground", "hudWindow",       "fullScreenUI",
    "tooltip",         "contentBackground", "underWindowBackground", "underPageBackground", "mica",
    "micaDark",        "micaLight",      "tabbed",      "tabbedDark",           "tabbedLight",
    "blur",            "acrylic",
};

void decode(const J& json, std::array<std::uint8_t, 16>& out) {
  if (!json.is_array()) fail_type(json, "an array of length 16");
  if (json.size() != 16)
    fail(fill("invalid length {}, expected an array of length 16", {std::to_string(json.size())}));
  // Unlike byte_of, the first element that is not an integer from 0 to 255 fails the whole decode.
  for (std::size_t i = 0; i < 16; ++i) out[i] = read_unsigned<std::uint8_t>(json[i], "u8");
}

// Declared before the WindowEffectsConfig decoder because its optional fields are decoded with it,
// and a non-template function only finds overloads that are already visible.
template <class T>
void decode(const J& json, std::optional<T>& out);

void decode(const J& json, WindowEffectsConfig& out) {
  if (!json.is_object()) fail_type(json, "struct WindowEffectsConfig");
  const J& effects = required(json, "effects");
  if (!effects.is_array()) fail_type(effects, "a sequence");
  // Cleared so that decoding into a filled config replaces the list instead of appending to it.
  // Absent state, radius and color keys keep their previous values.
  out.effects.clear();
  for (const auto& effect : effects) {
    // A non-string entry throws nlohmann's type_error before the name check.
    auto name = effect.get<std::string>();
    if (std::find(std::begin(kEffectNames), std::end(kEffectNames), name) == std::end(kEffectNames)) {
      std::string expected = "one of ";
      for (std::size_t i = 0; i < std::size(kEffectNames); ++i) {
        if (i) expected += ", ";
        expected += fill("`{}`", {kEffectNames[i]});
      }
      fail(fill("unknown variant `{}`, expected {}", {name, expected}));
    }
    out.effects.push_back(std::move(name));
  }
  if (json.contains("state")) decode(json["state"], out.state);
  if (json.contains("radius")) decode(json["radius"], out.radius);
  if (json.contains("color")) decode(json["color"], out.color);
}

// JSON null clears the optional; any other value is decoded into a default-constructed T and then
// moved in.
template <class T>
void decode(const J& json, std::optional<T>& out) {
  if (json.is_null()) {
    out.reset();
    return;
  }
  T value{};
  decode(json, value);
  out = std::move(value);
}

// Url has no empty state, so its optional is filled directly.
template <>
void decode(const J& json, std::optional<Url>& out) {
  if (json.is_null()) {
    out.reset();
    return;
  }
  auto url = Url::parse(json.get<std::string>());
  // The parser's own error detail becomes the decoding message.
  if (!url) fail(url.error().detail());
  out = *url;
}

// ---------------------------------------------------------------------------
// Field encoders: the inverse of the decoders.

J encode(bool v) { return v; }
J encode(double v) { return v; }
J encode(const std::string& v) { return v; }
J encode(const std::filesystem::path& v) { return v.string(); }
J encode(const Url& v) { return v.str(); }
// Writes lowercase names, which the case-insensitive decoder reads back.
J encode(Theme v) { return v == Theme::Dark ? "dark" : "light"; }

J encode(TitleBarStyle v) {
  switch (v) {
    case TitleBarStyle::Transparent: return "transparent";
    case TitleBarStyle::Overlay: return "overlay";
    // Visible breaks out of the switch so that it, and any value outside the listed cases, is
    // written as "visible".
    case TitleBarStyle::Visible: break;
  }
  return "visible";
}

J encode(ScrollBarStyle v) { return v == ScrollBarStyle::FluentOverlay ? "fluentOverlay" : "default"; }

J encode(BackgroundThrottlingPolicy v) {
  switch (v) {
    case BackgroundThrottlingPolicy::Disabled: return "disabled";
    case BackgroundThrottlingPolicy::Suspend: return "suspend";
    case BackgroundThrottlingPolicy::Throttle: break;
  }
  return "throttle";
}

J encode(WindowEffectState v) {
  switch (v) {
    case WindowEffectState::Active: return "active";
    case WindowEffectState::Inactive: return "inactive";
    case WindowEffectState::FollowsWindowActiveState: break;
  }
  return "followsWindowActiveState";
}

J encode(const WebviewUrl& v) {
  // Each variant becomes a plain string, and a CustomProtocol URL is written the same way. Since
  // decoding yields only External or App, such a value reads back as one of those.
  if (const auto* app = std::get_if<WebviewUrl::App>(&v.value)) return app->path.string();
  if (const auto* ext = std::get_if<WebviewUrl::External>(&v.value)) return ext->url.str();
  return std::get<WebviewUrl::CustomProtocol>(v.value).url.str();
}

// Always the four-element array form, which the color decoder accepts.
J encode(const Color& v) { return J::array({v.r, v.g, v.b, v.a}); }

J encode(const PreventOverflow& v) {
  if (const auto* flag = std::get_if<bool>(&v.value)) return *flag;
  const auto& margin = std::get<PreventOverflow::Margin>(v.value);
  // A margin is written as an object with width and height, matching the decoder's object form.
  return J{{"width", margin.width}, {"height", margin.height}};
}

// Always the object form, although the decoder also accepts a pair.
J encode(const LogicalPosition& v) { return J{{"x", v.x}, {"y", v.y}}; }

J encode(const std::array<std::uint8_t, 16>& v) {
  J out = J::array();
  for (auto byte : v) out.push_back(byte);
  return out;
}

// Declared before the WindowEffectsConfig encoder, a non-template that calls it on its optional
// fields.
template <class T>
J encode(const std::optional<T>& v);

J encode(const WindowEffectsConfig& v) {
  return J{{"effects", v.effects}, {"state", encode(v.state)}, {"radius", encode(v.radius)}, {"color", encode(v.color)}};
}

template <class T>
J encode(const std::optional<T>& v) {
  // An empty optional becomes JSON null, which the optional decoder reads back as empty.
  if (!v) return nullptr;
  return encode(*v);
}

// ---------------------------------------------------------------------------
// The field table: JSON key, accepted aliases, and accessors, in field order.

struct Field {
  // JSON key that to_json writes; decoding also accepts it.
  std::string_view key;
  // Up to two extra accepted spellings; an empty entry means no alias.
  std::array<std::string_view, 2> aliases;
  void (*read)(const J&, WindowConfig&);
  J (*write)(const WindowConfig&);
};

// The member pointer fixes the member type, which picks the decode overload at compile time.
template <auto Member>
void read_member(const J& json, WindowConfig& config) {
  decode(json, config.*Member);
}

template <auto Member>
J write_member(const WindowConfig& config) {
  return encode(config.*Member);
}

template <auto Member>
constexpr Field field(std::string_view key, std::string_view alias = {}, std::string_view alias2 = {}) {
  // Omitted aliases stay empty, so find_field skips them.
  return {key, {alias, alias2}, &read_member<Member>, &write_member<Member>};
}

using W = WindowConfig;

// Order matters: the array form of a WindowConfig is read by position in this order, and
// window_config_to_json writes keys in this order because ordered_json keeps insertion order.
const Field kFields[] = {
    field<&W::label>("label"),
    field<&W::create>("create"),
    field<&W::url>("url"),
    field<&W::user_agent>("userAgent", "user-agent"),
    field<&W::drag_drop_enabled>("dragDropEnabled", "drag-drop-enabled"),
    field<&W::center>("center"),
    field<&W::x>("x"),
    field<&W::y>("y"),
    field<&W::width>("width"),
    field<&W::height>("height"),
    field<&W::min_width>("minWidth", "min-width"),
    field<&W::min_height>("minHeight", "min-height"),
    field<&W::max_width>("maxWidth", "max-width"),
    field<&W::max_height>("maxHeight", "max-height"),
    field<&W::prevent_overflow>("preventOverflow", "prevent-overflow"),
    field<&W::resizable>("resizable"),
    field<&W::maximizable>("maximizable"),
    field<&W::minimizable>("minimizable"),
    field<&W::closable>("closable"),
    field<&W::title>("title"),
    field<&W::fullscreen>("fullscreen"),
    field<&W::focus>("focus"),
    field<&W::focusable>("focusable"),
    field<&W::transparent>("transparent"),
    field<&W::maximized>("maximized"),
    field<&W::visible>("visible"),
    field<&W::decorations>("decorations"),
    field<&W::always_on_bottom>("alwaysOnBottom", "always-on-bottom"),
    field<&W::always_on_top>("alwaysOnTop", "always-on-top"),
    field<&W::visible_on_all_workspaces>("visibleOnAllWorkspaces", "visible-on-all-workspaces"),
    field<&W::content_protected>("contentProtected", "content-protected"),
    field<&W::skip_taskbar>("skipTaskbar", "skip-taskbar"),
    field<&W::window_classname>("windowClassname"),
    field<&W::theme>("theme"),
    field<&W::title_bar_style>("titleBarStyle", "title-bar-style"),
    field<&W::traffic_light_position>("trafficLightPosition", "traffic-light-position"),
    field<&W::hidden_title>("hiddenTitle", "hidden-title"),
    field<&W::accept_first_mouse>("acceptFirstMouse", "accept-first-mouse"),
    field<&W::tabbing_identifier>("tabbingIdentifier", "tabbing-identifier"),
    field<&W::additional_browser_args>("additionalBrowserArgs", "additional-browser-args"),
    field<&W::shadow>("shadow"),
    field<&W::window_effects>("windowEffects", "window-effects"),
    field<&W::incognito>("incognito"),
    field<&W::parent>("parent"),
    field<&W::proxy_url>("proxyUrl", "proxy-url"),
    field<&W::zoom_hotkeys_enabled>("zoomHotkeysEnabled", "zoom-hotkeys-enabled"),
    field<&W::browser_extensions_enabled>("browserExtensionsEnabled", "browser-extensions-enabled"),
    field<&W::use_https_scheme>("useHttpsScheme", "use-https-scheme"),
    field<&W::devtools>("devtools"),
    field<&W::background_color>("backgroundColor", "background-color"),
    field<&W::background_throttling>("backgroundThrottling", "background-throttling"),
    field<&W::javascript_disabled>("javascriptDisabled", "javascript-disabled"),
    field<&W::allow_link_preview>("allowLinkPreview", "allow-link-preview"),
    field<&W::disable_input_accessory_view>("disableInputAccessoryView", "disable-input-accessory-view",
                                            "disable_input_accessory_view"),
    field<&W::data_directory>("dataDirectory", "data-directory"),
    field<&W::data_store_identifier>("dataStoreIdentifier", "data-store-identifier"),
    field<&W::scroll_bar_style>("scrollBarStyle", "scroll-bar-style"),
    field<&W::activity_name>("activityName", "activity-name"),
    field<&W::created_by_activity_name>("createdByActivityName", "created-by-activity-name"),
    field<&W::requested_by_scene_identifier>("requestedBySceneIdentifier", "requested-by-scene-identifier"),
    field<&W::general_autofill_enabled>("generalAutofillEnabled", "general-autofill-enabled"),
};
// Keeps the table and the field count used by read_window's arrays in step.
static_assert(std::size(kFields) == kWindowConfigFieldCount);

// A linear scan over keys and aliases. Empty alias slots are skipped so that an empty key never
// matches them. "user-agent" finds the userAgent entry.
std::optional<std::size_t> find_field(std::string_view key) {
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const auto& f = kFields[i];
    if (f.key == key || (!f.aliases[0].empty() && f.aliases[0] == key) ||
        (!f.aliases[1].empty() && f.aliases[1] == key))
      return i;
  }
  return std::nullopt;
}

WindowConfig read_window(const J& json) {
  WindowConfig config;
  if (json.is_object()) {
    // Tracking by field index counts a key and its alias as the same field: {"userAgent": ...,
    // "user-agent": ...} fails with "duplicate field `userAgent`".
    std::array<bool, kWindowConfigFieldCount> seen{};
    for (const auto& [key, value] : json.items()) {
      auto index = find_field(key);
      if (!index) continue;  // unknown keys are ignored
      if (seen[*index]) fail(fill("duplicate field `{}`", {kFields[*index].key}));
      seen[*index] = true;
      // Fields not present in the object keep WindowConfig's default values.
      kFields[*index].read(value, config);
    }
  } else if (json.is_array()) {
    // The array form must list every field in table order, with nulls for empty optionals.
    if (json.size() != kWindowConfigFieldCount)
      fail(fill("invalid length {}, expected struct WindowConfig with 61 elements", {std::to_string(json.size())}));
    for (std::size_t i = 0; i < kWindowConfigFieldCount; ++i) kFields[i].read(json[i], config);
  } else {
    fail_type(json, "struct WindowConfig");
  }
  return config;
}

// Runs a decoder and turns its exception into an error value.
template <class T, class F>
Result<T> catching(F read) {
  try {
    // Any nlohmann exception, DecodeError included, becomes Error::json carrying its text.
    return read();
  } catch (const nlohmann::json::exception& e) {
    return err(Error::json(e.what()));
  }
}

}  // namespace

Result<WindowConfig> window_config_from_json(const nlohmann::ordered_json& json) {
  return catching<WindowConfig>([&] { return read_window(json); });
}

nlohmann::ordered_json window_config_to_json(const WindowConfig& config) {
  J out = J::object();
  // Every field is written, including empty optionals as null, so the output can be read back
  // through read_window.
  for (const auto& f : kFields) out[std::string(f.key)] = f.write(config);
  return out;
}

Result<Color> color_from_json(const nlohmann::ordered_json& json) {
  return catching<Color>([&] {
    Color color;
    decode(json, color);
    return color;
  });
}

Result<WebviewUrl> webview_url_from_json(const nlohmann::ordered_json& json) {
  return catching<WebviewUrl>([&] {
    WebviewUrl url;
    decode(json, url);
    return url;
  });
}

// These hooks let nlohmann's get<T>() use the decoders above; they throw instead of returning a
// Result.
void from_json(const nlohmann::ordered_json& json, WindowConfig& config) { config = read_window(json); }
void to_json(nlohmann::ordered_json& json, const WindowConfig& config) { json = window_config_to_json(config); }
void from_json(const nlohmann::ordered_json& json, Color& color) { decode(json, color); }
void from_json(const nlohmann::ordered_json& json, WebviewUrl& url) { decode(json, url); }

std::string ContentSecurityPolicy::to_string() const {
  // The string form is returned verbatim. The directives form is joined in the container's
  // iteration order: default-src with 'self' and img-src with data: and https: gives "default-src
  // 'self'; img-src data: https:".
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  std::string out;
  for (const auto& [directive, sources] : std::get<Directives>(value)) {
    if (!out.empty()) out += "; ";
    out += directive;
    for (const auto& source : sources) out += " " + source;
  }
  return out;
}

bool DisabledCspModification::can_modify(std::string_view directive) const {
  // A bool applies to all directives: true forbids every change. A list forbids only the named
  // directives, so with {"script-src"}, "style-src" may be modified.
  if (const auto* disabled = std::get_if<bool>(&value)) return !*disabled;
  const auto& list = std::get<std::vector<std::string>>(value);
  return std::find(list.begin(), list.end(), directive) == list.end();
}

nlohmann::ordered_json Config::plugin_config(std::string_view name) const {
  auto it = plugins.find(std::string(name));
  // A plugin without an entry yields JSON null, not an error.
  return it == plugins.end() ? nlohmann::ordered_json() : it->second;
}

// Builds the fixed Virlo configuration: product name, version and identifier, one main window
// titled "Virlo", and development and front-end addresses parsed from `remote_url`.
Result<Config> make_virlo_config(std::string_view remote_url) {
  Config config;
  config.product_name = "Virlo";
  config.version = "0.1.0";
  config.identifier = "com.virlo.desktop";

  WindowConfig main_window;
  main_window.title = "Virlo";
  config.app.windows.push_back(std::move(main_window));

  // Development address and front-end location each hold their own parse of
  // the address; a failure here ends start-up.
  auto dev_url = Url::parse(remote_url);
  if (!dev_url) return err(std::move(dev_url).error());
  config.build.dev_url = std::move(dev_url).value();
  auto frontend = Url::parse(remote_url);
  if (!frontend) return err(std::move(frontend).error());
  config.build.frontend_dist = FrontendDist{std::move(frontend).value()};

  // Icon paths listed as plain relative strings.
  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  return config;
}

}  // namespace nuvel
