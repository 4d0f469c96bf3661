/*
 * Tests the JSON reading and writing of window settings and colours, the content security policy
 * helpers, and the fixed config that make_virlo_config builds. Most window tests go through two
 * helpers around window_config_from_json: read records a test failure on error and returns a
 * default config, and read_error returns the failure text. kebab derives each key's dash-separated
 * alias, so one camelCase list can drive the alias checks. everything_set builds a config whose
 * fields all differ from their defaults, and the round-trip tests feed it through the keyed form,
 * the keyed-less positional array form and nlohmann's conversion hooks.
 */
#include "nuvel/app/config.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvel {
namespace {

using J = nlohmann::ordered_json;

// Reads a config that the test expects to be valid. A failure is recorded without aborting, and a
// default WindowConfig comes back so the caller's own checks can still run.
WindowConfig read(const J& json) {
  auto config = window_config_from_json(json);
  // The ternary calls error() only on a failed result, and the dumped input names which case
  // failed.
  EXPECT_TRUE(config.ok()) << json.dump() << ": " << (config.ok() ? "" : config.error().message());
  return config.ok() ? *config : WindowConfig{};
}

// The reader's text of a failed read ("" when it did not fail).
std::string read_error(const J& json) {
  // Reads a config that the test expects to be invalid and returns only the detail text, without
  // the "JSON error: " prefix that message() adds.
  auto config = window_config_from_json(json);
  if (config.ok()) return "";
  // Every read failure these tests provoke must be a Json-kind error. Any other kind still returns
  // its detail, but it is also recorded as a failure.
  EXPECT_EQ(config.error().kind(), ErrorKind::Json);
  return config.error().detail();
}

// "dragDropEnabled" -> "drag-drop-enabled"
std::string kebab(std::string_view camel) {
  // Builds the alias one character at a time. For example, "minWidth" becomes "min-width" and
  // "useHttpsScheme" becomes "use-https-scheme".
  std::string out;
  for (char c : camel) {
    // Only ASCII capitals are split off. Digits and other characters pass through unchanged.
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      // Lowercases by shifting within the ASCII alphabet, so 'W' becomes 'w'.
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Pins every default value and the order of the keys that the writer emits.
TEST(WindowConfigJsonTest, DefaultsOfEveryFieldInOrder) {
  // The expected text is written in field order, and ordered_json keeps keys in insertion order,
  // so this object carries both the values and the order.
  const J expected = J::parse(R"({
    "label": "main", "create": true, "url": "index.html", "userAgent": null, "dragDropEnabled": true,
    "center": false, "x": null, "y": null, "width": 800.0, "height": 600.0,
    "minWidth": null, "minHeight": null, "maxWidth": null, "maxHeight": null, "preventOverflow": null,
    "resizable": true, "maximizable": true, "minimizable": true, "closable": true, "title": "Nuvel App",
    "fullscreen": false, "focus": true, "focusable": true, "transparent": false, "maximized": false,
    "visible": true, "decorations": true, "alwaysOnBottom": false, "alwaysOnTop": false,
    "visibleOnAllWorkspaces": false, "contentProtected": false, "skipTaskbar": false,
    "windowClassname": null, "theme": null, "titleBarStyle": "visible", "trafficLightPosition": null,
    "hiddenTitle": false, "acceptFirstMouse": false, "tabbingIdentifier": null,
    "additionalBrowserArgs": null, "shadow": true, "windowEffects": null, "incognito": false,
    "parent": null, "proxyUrl": null, "zoomHotkeysEnabled": false, "browserExtensionsEnabled": false,
    "useHttpsScheme": false, "devtools": null, "backgroundColor": null, "backgroundThrottling": null,
    "javascriptDisabled": false, "allowLinkPreview": true, "disableInputAccessoryView": false,
    "dataDirectory": null, "dataStoreIdentifier": null, "scrollBarStyle": "default", "activityName": null,
    "createdByActivityName": null, "requestedBySceneIdentifier": null, "generalAutofillEnabled": true
  })");
  // A default-constructed config must serialize to exactly the listed defaults.
  J actual = window_config_to_json(WindowConfig{});
  EXPECT_EQ(actual, expected);
  // Checks the written key count against the library's own field count, so a new field has to
  // appear in both the writer and that constant.
  EXPECT_EQ(actual.size(), kWindowConfigFieldCount);
  // Same keys in the same order (ordered_json equality already compares
  // order, this makes a mismatch readable).
  auto it = expected.begin();
  // Walks the two objects in lockstep, so the first key out of place is reported by name rather
  // than as one large unequal object.
  for (const auto& [key, value] : actual.items()) EXPECT_EQ(key, (it++).key());
}

// A sparse object is allowed: every key that is left out takes its default.
TEST(WindowConfigJsonTest, OnlyLabelTakesDefaults) {
  auto config = read(J{{"label", "settings"}});
  EXPECT_EQ(config.label, "settings");
  EXPECT_EQ(config.title, "Nuvel App");
  EXPECT_EQ(config.width, 800);
  EXPECT_EQ(config.height, 600);
  ASSERT_TRUE(std::holds_alternative<WebviewUrl::App>(config.url.value));
  EXPECT_EQ(std::get<WebviewUrl::App>(config.url.value).path, "index.html");

  // Apart from the label, the result must equal a default config field for field.
  WindowConfig expected;
  expected.label = "settings";
  EXPECT_EQ(config, expected);
  // An empty object yields the default config, including the default label "main".
  EXPECT_EQ(read(J::object()), WindowConfig{});
}

// The style name is matched without regard to case, and a string it does not recognise falls back
// to Visible rather than failing.
TEST(WindowConfigJsonTest, TitleBarStyleIgnoresCase) {
  // "hidden" and the empty string are both unrecognised names, so both map to Visible.
  const std::pair<const char*, TitleBarStyle> cases[] = {
      {"Overlay", TitleBarStyle::Overlay},         {"overlay", TitleBarStyle::Overlay},
      {"TRANSPARENT", TitleBarStyle::Transparent}, {"visible", TitleBarStyle::Visible},
      {"hidden", TitleBarStyle::Visible},          {"", TitleBarStyle::Visible},
  };
  for (const auto& [text, style] : cases) EXPECT_EQ(read(J{{"titleBarStyle", text}}).title_bar_style, style) << text;
  // Only the JSON type is strict here: a number is rejected with a string-type error.
  EXPECT_NE(read_error(J{{"titleBarStyle", 1}}).find("type must be string"), std::string::npos);
  // Null is an error for this key, whereas the optional theme below treats null as unset.
  EXPECT_NE(read_error(J{{"titleBarStyle", nullptr}}), "");
}

// Any string other than "dark" (in any case) reads as Light, null leaves the theme unset, and a
// non-string is an error.
TEST(WindowConfigJsonTest, ThemeIgnoresCaseAndDefaultsToLight) {
  const std::pair<const char*, Theme> cases[] = {
      {"DARK", Theme::Dark}, {"dark", Theme::Dark}, {"Light", Theme::Light}, {"other", Theme::Light}};
  for (const auto& [text, theme] : cases) EXPECT_EQ(read(J{{"theme", text}}).theme, theme) << text;
  EXPECT_EQ(read(J{{"theme", nullptr}}).theme, std::nullopt);
  EXPECT_NE(read_error(J{{"theme", true}}).find("type must be string"), std::string::npos);
}

// An absolute URL string becomes External, and any other string is kept verbatim as an app path.
TEST(WindowConfigJsonTest, UrlIsExternalWhenAbsoluteElseAppPath) {
  auto external = read(J{{"url", "https://app.example/page?x=1"}}).url;
  ASSERT_TRUE(std::holds_alternative<WebviewUrl::External>(external.value));
  EXPECT_EQ(std::get<WebviewUrl::External>(external.value).url.str(), "https://app.example/page?x=1");

  // Relative paths, a leading slash and the empty string all stay App paths with their text
  // unchanged.
  for (const char* path : {"about.html", "index.html", "nested/page.html", "/root.html", ""}) {
    auto url = read(J{{"url", path}}).url;
    ASSERT_TRUE(std::holds_alternative<WebviewUrl::App>(url.value)) << path;
    EXPECT_EQ(std::get<WebviewUrl::App>(url.value).path, path);
  }

  // Number, null, array and object all fail with the same untagged-enum message, because no string
  // form is present to try.
  for (const J& bad : {J(42), J(nullptr), J::array({"a"}), J{{"path", "a"}}}) {
    auto config = window_config_from_json(J{{"url", bad}});
    ASSERT_FALSE(config.ok()) << bad.dump();
    EXPECT_EQ(config.error().detail(), "data did not match any variant of untagged enum WebviewUrl");
    // message() is the detail with the "JSON error: " prefix added.
    EXPECT_EQ(config.error().message(), "JSON error: data did not match any variant of untagged enum WebviewUrl");
  }
}

// Each listed key also has a kebab-case spelling that reads the same.
TEST(WindowConfigJsonTest, KebabCaseAliasesAreAccepted) {
  // Every aliased key with a value that differs from its default.
  const std::pair<const char*, J> cases[] = {
      {"userAgent", "agent/1"},
      {"dragDropEnabled", false},
      {"minWidth", 100},
      {"minHeight", 101},
      {"maxWidth", 1000},
      {"maxHeight", 1001},
      {"preventOverflow", true},
      {"alwaysOnBottom", true},
      {"alwaysOnTop", true},
      {"visibleOnAllWorkspaces", true},
      {"contentProtected", true},
      {"skipTaskbar", true},
      {"titleBarStyle", "overlay"},
      {"trafficLightPosition", {{"x", 1.5}, {"y", 2.5}}},
      {"hiddenTitle", true},
      {"acceptFirstMouse", true},
      {"tabbingIdentifier", "tabs"},
      {"additionalBrowserArgs", "--flag"},
      {"windowEffects", {{"effects", {"sidebar"}}}},
      {"proxyUrl", "http://proxy.example:3128/"},
      {"zoomHotkeysEnabled", true},
      {"browserExtensionsEnabled", true},
      {"useHttpsScheme", true},
      {"backgroundColor", "#102030"},
      {"backgroundThrottling", "suspend"},
      {"javascriptDisabled", true},
      {"allowLinkPreview", false},
      {"disableInputAccessoryView", true},
      {"dataDirectory", "/tmp/data"},
      {"dataStoreIdentifier", J::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
      {"scrollBarStyle", "fluentOverlay"},
      {"activityName", "activity"},
      {"createdByActivityName", "creator"},
      {"requestedBySceneIdentifier", "scene"},
      {"generalAutofillEnabled", false},
  };
  // The default JSON is the baseline for proving that each case's key was actually read.
  const J defaults = window_config_to_json(WindowConfig{});
  // Each value differs from its key's default, so a reader that ignored the key would fail the
  // first check. The whole written config under the alias must then match the config read under
  // the camelCase key.
  for (const auto& [key, value] : cases) {
    J by_key = window_config_to_json(read(J{{key, value}}));
    J by_alias = window_config_to_json(read(J{{kebab(key), value}}));
    // Indexing the non-const JSON by key returns that field's written value.
    EXPECT_NE(by_key[key], defaults[key]) << key;
    EXPECT_EQ(by_alias, by_key) << kebab(key);
  }
  // This field also accepts a snake_case spelling.
  EXPECT_TRUE(read(J{{"disable_input_accessory_view", true}}).disable_input_accessory_view);
  // Keys without an alias do not gain one.
  EXPECT_EQ(read(J{{"window-classname", "x"}}).window_classname, std::nullopt);
}

// Keys that are not fields are skipped, and key matching is case-sensitive, so "Title" counts as
// an unknown key.
TEST(WindowConfigJsonTest, UnknownKeysIgnoredDuplicatesRejected) {
  EXPECT_EQ(read(J{{"title", "T"}, {"notAField", 1}, {"Title", "ignored"}}).title, "T");
  // A field given under both its name and its alias is rejected, and the error uses the camelCase
  // name.
  EXPECT_EQ(read_error(J{{"userAgent", "a"}, {"user-agent", "b"}}), "duplicate field `userAgent`");
}

// Sets every field to a value other than its default, so a field that is dropped, swapped or
// defaulted during a round trip changes the result.
WindowConfig everything_set() {
  WindowConfig c;
  c.label = "all";
  c.create = false;
  // The parse result is dereferenced without a check, so this literal has to parse as a URL.
  c.url.value = WebviewUrl::External{*Url::parse("https://app.example/start")};
  c.user_agent = "agent";
  c.drag_drop_enabled = false;
  c.center = true;
  c.x = 10.5;
  // A negative and a fractional coordinate check that signs and fractions survive the round trip.
  c.y = -20;
  c.width = 1024;
  c.height = 768;
  c.min_width = 1;
  c.min_height = 2;
  c.max_width = 3;
  c.max_height = 4;
  // Margin is the object form of prevent_overflow, written out as width and height.
  c.prevent_overflow = PreventOverflow{PreventOverflow::Margin{5, 6}};
  // The chained assignment sets all four flags to false in one statement.
  c.resizable = c.maximizable = c.minimizable = c.closable = false;
  c.title = "Everything";
  c.fullscreen = true;
  c.focus = c.focusable = false;
  c.transparent = c.maximized = true;
  c.visible = c.decorations = false;
  c.always_on_bottom = c.always_on_top = c.visible_on_all_workspaces = c.content_protected = c.skip_taskbar = true;
  c.window_classname = "cls";
  c.theme = Theme::Dark;
  c.title_bar_style = TitleBarStyle::Transparent;
  c.traffic_light_position = LogicalPosition{7, 8};
  c.hidden_title = c.accept_first_mouse = true;
  c.tabbing_identifier = "tab";
  c.additional_browser_args = "--x";
  c.shadow = false;
  // Two effects, an Inactive state, a radius of 3.5 and a colour, so every part of the effects
  // object is written.
  c.window_effects = WindowEffectsConfig{{"hudWindow", "mica"}, WindowEffectState::Inactive, 3.5, Color{1, 2, 3, 4}};
  c.incognito = true;
  c.parent = "main";
  c.proxy_url = *Url::parse("socks5://127.0.0.1:1080");
  c.zoom_hotkeys_enabled = c.browser_extensions_enabled = c.use_https_scheme = true;
  c.devtools = false;
  c.background_color = Color{9, 8, 7, 6};
  c.background_throttling = BackgroundThrottlingPolicy::Throttle;
  c.javascript_disabled = true;
  c.allow_link_preview = false;
  c.disable_input_accessory_view = true;
  c.data_directory = "/var/tmp/store";
  // The last byte is 255, the top of the u8 range, while 256 is rejected in FieldTypeErrors.
  c.data_store_identifier = std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
  c.scroll_bar_style = ScrollBarStyle::FluentOverlay;
  c.activity_name = "a";
  c.created_by_activity_name = "b";
  c.requested_by_scene_identifier = "c";
  c.general_autofill_enabled = false;
  return c;
}

// The config must survive writing and reading in both the keyed and the positional form.
TEST(WindowConfigJsonTest, ObjectAndPositionalFormsRoundTrip) {
  const WindowConfig original = everything_set();
  const J object = window_config_to_json(original);
  // Reading back the keyed object gives an equal config.
  EXPECT_EQ(read(object), original);

  J positional = J::array();
  // The positional form is the values alone in field order. items() on ordered_json yields them in
  // written order.
  for (const auto& [key, value] : object.items()) positional.push_back(value);
  // There is one element per field, 61 in all.
  ASSERT_EQ(positional.size(), 61u);
  EXPECT_EQ(read(positional), original);

  // Through nlohmann's own conversion hooks, as nested command arguments are.
  EXPECT_EQ(object.get<WindowConfig>(), original);
  // Constructing JSON from the struct uses the to_json hook and must match window_config_to_json.
  EXPECT_EQ(J(original), object);
}

// The positional form must have exactly 61 elements. Both too few and too many are rejected with
// the count that was received.
TEST(WindowConfigJsonTest, PositionalFormNeedsAllFields) {
  J positional = window_config_to_json(WindowConfig{});
  J short_form = J::array();
  for (const auto& [key, value] : positional.items()) short_form.push_back(value);
  J long_form = short_form;
  // The long form adds one element for 62 in all, and the erase below takes the short form down to
  // 60.
  long_form.push_back(true);
  short_form.erase(short_form.size() - 1);
  EXPECT_EQ(read_error(short_form), "invalid length 60, expected struct WindowConfig with 61 elements");
  EXPECT_EQ(read_error(long_form), "invalid length 62, expected struct WindowConfig with 61 elements");
  EXPECT_EQ(read_error(J::array()), "invalid length 0, expected struct WindowConfig with 61 elements");
  // A bare string is neither an object nor an array, so this is a type error and not a length
  // error.
  EXPECT_EQ(read_error(J("main")), "invalid type: string, expected struct WindowConfig");
}

// Each case checks for a fragment inside the detail text, because some messages carry text beyond
// what is pinned here.
TEST(WindowConfigJsonTest, FieldTypeErrors) {
  const std::pair<J, const char*> cases[] = {
      {J{{"width", "wide"}}, "type must be number, but is string"},
      {J{{"width", true}}, "type must be number, but is boolean"},
      {J{{"x", "left"}}, "type must be number, but is string"},
      {J{{"create", 1}}, "type must be boolean, but is number"},
      {J{{"label", nullptr}}, "type must be string, but is null"},
      {J{{"proxyUrl", "not a url"}}, "absolute"},
      {J{{"scrollBarStyle", "thin"}}, "unknown variant `thin`, expected `default` or `fluentOverlay`"},
      {J{{"backgroundThrottling", "off"}},
       "unknown variant `off`, expected one of `disabled`, `suspend`, `throttle`"},
      {J{{"preventOverflow", "yes"}}, "data did not match any variant of untagged enum PreventOverflow"},
      {J{{"preventOverflow", {{"width", -1}, {"height", 2}}}},
       "data did not match any variant of untagged enum PreventOverflow"},
      {J{{"windowEffects", J::object()}}, "missing field `effects`"},
      {J{{"windowEffects", {{"effects", {"glass"}}}}}, "unknown variant `glass`, expected one of `appearanceBased`"},
      {J{{"trafficLightPosition", {{"x", 1}}}}, "missing field `y`"},
      {J{{"dataStoreIdentifier", J::array({1, 2})}}, "invalid length 2, expected an array of length 16"},
      {J{{"dataStoreIdentifier", "id"}}, "invalid type: string, expected an array of length 16"},
      {J{{"dataStoreIdentifier", J::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 256})}},
       "invalid value: integer `256`, expected u8"},
  };
  // read_error also records a failure if any case unexpectedly reads as a valid config.
  for (const auto& [json, fragment] : cases) {
    auto error = read_error(json);
    EXPECT_NE(error.find(fragment), std::string::npos) << json.dump() << " -> " << error;
  }
}

// Null for an optional field reads the same as leaving the key out, so all four keys stay at their
// defaults.
TEST(WindowConfigJsonTest, OptionalFieldsAcceptNull) {
  auto config = read(J{{"x", nullptr}, {"devtools", nullptr}, {"backgroundColor", nullptr}, {"proxyUrl", nullptr}});
  EXPECT_EQ(config, WindowConfig{});
  // A present boolean fills the optional devtools field.
  EXPECT_EQ(read(J{{"devtools", true}}).devtools, true);
  const PreventOverflow margin{PreventOverflow::Margin{10, 20}};
  // An object with width and height reads as the Margin form. A negative width, as FieldTypeErrors
  // shows, matches no form.
  EXPECT_EQ(read(J{{"preventOverflow", {{"width", 10}, {"height", 20}}}}).prevent_overflow, margin);
}

// Hex strings may have 3, 6 or 8 digits, with or without '#', with surrounding spaces and in mixed
// case. A 3-digit string doubles each digit, so "#AbC" becomes aa, bb, cc. Arrays of 3 or 4
// integers and objects with red, green, blue and an optional alpha are also read. A missing alpha
// becomes 255.
TEST(ColorJsonTest, AcceptsEveryForm) {
  const std::pair<J, Color> cases[] = {
      {"#ff0000", {255, 0, 0, 255}},
      {"00ff00", {0, 255, 0, 255}},
      {" #11223344 ", {0x11, 0x22, 0x33, 0x44}},
      {"#AbC", {0xaa, 0xbb, 0xcc, 255}},
      {J::array({1, 2, 3}), {1, 2, 3, 255}},
      {J::array({1, 2, 3, 4}), {1, 2, 3, 4}},
      {J{{"red", 1}, {"green", 2}, {"blue", 3}}, {1, 2, 3, 255}},
      {J{{"red", 1}, {"green", 2}, {"blue", 3}, {"alpha", 0}}, {1, 2, 3, 0}},
  };
  for (const auto& [json, color] : cases) {
    // This local read shadows the helper above for the loop body.
    auto read = color_from_json(json);
    // gtest evaluates the streamed message only when the assertion fails, so error() is reached
    // only on a failed read.
    ASSERT_TRUE(read.ok()) << json.dump() << ": " << read.error().message();
    EXPECT_EQ(*read, color) << json.dump();
  }
}

// Strings fail with a specific hex error, but every other shape fails with the one untagged-enum
// message.
TEST(ColorJsonTest, RejectsOtherValues) {
  const std::string no_variant = "data did not match any variant of untagged enum InnerColor";
  const std::string bad_length =
      "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";
  // The empty string counts as a length error, and a non-hex digit fails when the number is
  // parsed. An array of the wrong length, a value of 256, a value of 1.5, an object missing blue,
  // a boolean and null all match no form.
  const std::pair<J, std::string> cases[] = {
      {"#12345", bad_length},
      {"", bad_length},
      {"#gg0000", "invalid digit found in string"},
      {J::array({1, 2}), no_variant},
      {J::array({256, 0, 0}), no_variant},
      {J::array({1.5, 0, 0}), no_variant},
      {J{{"red", 1}, {"green", 2}}, no_variant},
      {true, no_variant},
      {nullptr, no_variant},
  };
  for (const auto& [json, message] : cases) {
    auto read = color_from_json(json);
    ASSERT_FALSE(read.ok()) << json.dump();
    EXPECT_EQ(read.error().detail(), message) << json.dump();
  }
}

// A policy given as text is returned unchanged. A directive map is written as "name values", with
// values separated by spaces and directives by "; ". A default DisabledCspModification lets every
// directive be modified, true blocks them all, and a list blocks only the directives it names.
TEST(SecurityConfigTest, PolicyTextAndModificationRules) {
  ContentSecurityPolicy text{std::string("default-src 'self'")};
  EXPECT_EQ(text.to_string(), "default-src 'self'");
  ContentSecurityPolicy directives{ContentSecurityPolicy::Directives{{"default-src", {"'self'"}},
                                                                     {"img-src", {"'self'", "data:"}}}};
  EXPECT_EQ(directives.to_string(), "default-src 'self'; img-src 'self' data:");

  EXPECT_TRUE(DisabledCspModification{}.can_modify("script-src"));
  EXPECT_FALSE(DisabledCspModification{true}.can_modify("script-src"));
  DisabledCspModification some{std::vector<std::string>{"style-src"}};
  EXPECT_FALSE(some.can_modify("style-src"));
  EXPECT_TRUE(some.can_modify("script-src"));
}

TEST(VirloConfigTest, FixedValues) {
  // The address must be absolute. It becomes both the development URL and the frontend location.
  auto made = make_virlo_config("https://app.virlo.example/");
  ASSERT_TRUE(made.ok()) << made.error().message();
  const Config& config = *made;

  EXPECT_EQ(config.schema, std::nullopt);
  EXPECT_EQ(config.product_name, "Virlo");
  EXPECT_EQ(config.main_binary_name, std::nullopt);
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "com.virlo.desktop");

  ASSERT_EQ(config.app.windows.size(), 1u);
  WindowConfig expected_window;
  expected_window.title = "Virlo";
  // The single window is a default window whose only change is its title.
  EXPECT_EQ(config.app.windows[0], expected_window);
  // The main window as a page would see it, and read back.
  J main_json = window_config_to_json(config.app.windows[0]);
  EXPECT_EQ(main_json["label"], "main");
  EXPECT_EQ(main_json["title"], "Virlo");
  EXPECT_EQ(main_json["url"], "index.html");
  EXPECT_EQ(main_json["width"], 800);
  EXPECT_EQ(main_json["height"], 600);
  // The written window reads back equal, so the fixed window survives the JSON path.
  EXPECT_EQ(read(main_json), config.app.windows[0]);

  const auto& security = config.app.security;
  EXPECT_FALSE(security.csp);
  EXPECT_FALSE(security.dev_csp);
  EXPECT_FALSE(security.freeze_prototype);
  // The modification setting holds the boolean alternative false, not an empty list.
  EXPECT_EQ(security.disabled_csp_modification.value, (std::variant<bool, std::vector<std::string>>(false)));
  EXPECT_TRUE(security.asset_protocol.scope.empty());
  EXPECT_FALSE(security.asset_protocol.enable);
  EXPECT_EQ(security.pattern, SecurityPattern::Brownfield);
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_FALSE(security.headers);
  EXPECT_FALSE(config.app.tray_icon);
  EXPECT_FALSE(config.app.macos_private_api);
  EXPECT_FALSE(config.app.with_global_api);
  EXPECT_FALSE(config.app.enable_gtk_app_id);

  ASSERT_TRUE(config.build.dev_url);
  EXPECT_EQ(config.build.dev_url->str(), "https://app.virlo.example/");
  ASSERT_TRUE(config.build.frontend_dist);
  ASSERT_TRUE(std::holds_alternative<Url>(config.build.frontend_dist->value));
  // The frontend location holds the same Url as the development URL.
  EXPECT_EQ(std::get<Url>(config.build.frontend_dist->value), *config.build.dev_url);

  // The bundle icon paths are fixed, and the platform sections stay at their defaults.
  EXPECT_EQ(config.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.icns",
                                                          "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.macos, MacOsBundleConfig{});
  EXPECT_EQ(config.bundle.ios, IosBundleConfig{});
  EXPECT_EQ(config.bundle.rpm, LinuxRpmBundleConfig{});

  EXPECT_TRUE(config.plugins.empty());
  // Asking for a plugin that has no entry returns JSON null rather than failing.
  EXPECT_TRUE(config.plugin_config("window").is_null());
}

// An address without a scheme is rejected with an InvalidUrl error, not a Json one.
TEST(VirloConfigTest, UnparsableAddressIsAnError) {
  auto made = make_virlo_config("app.virlo.example");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().kind(), ErrorKind::InvalidUrl);
}

// Plugin settings are stored per name, plugin_config returns the stored value, and an absent name
// gives null.
TEST(ConfigPluginsTest, KeepsSettingsPerPlugin) {
  Config config;
  config.plugins["updater"] = J{{"active", true}};
  EXPECT_EQ(config.plugin_config("updater"), (J{{"active", true}}));
  EXPECT_TRUE(config.plugin_config("window").is_null());
}

}  // namespace
}  // namespace nuvel
