// Window and web view creation on the headless backend: labels, page
// addresses, the initialization script list, the "nuvel" scheme, handlers,
// registries and the default icon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "nuvel/app/app.h"
#include "nuvel/app/default_icon.h"
#include "nuvel/window/initialization_scripts.h"
#include "nuvel/window/window_builder.h"
#include "test_app.h"

namespace nuvel {
namespace {

using testing::TestApp;

// Builds the window builder first, then the web view builder, from one config and joins them with
// with_webview. The first failing step's error is returned, so with_webview only runs when both
// builders succeed.
Result<std::pair<Window, Webview>> create(TestApp& t, const WindowConfig& config) {
  auto builder = WindowBuilder::from_config(t.handle(), config);
  if (!builder.ok()) return err(builder.error());
  auto webview = WebviewBuilder::from_config(config);
  if (!webview.ok()) return err(webview.error());
  return builder->with_webview(std::move(*webview));
}

// Only the label and, when url_json is non-empty, the url string are set; every other field takes
// the JSON parser's defaults.
WindowConfig config_with(const std::string& label, const std::string& url_json = "") {
  nlohmann::ordered_json json = {{"label", label}};
  if (!url_json.empty()) json["url"] = url_json;
  return *window_config_from_json(json);
}

struct LabelCase {
  const char* label;
  bool valid;
};

TEST(Labels, AcceptUnicodeLettersDigitsAndFourPunctuationMarks) {
  // Letters and digits beyond ASCII pass, as does the empty label. Among punctuation only "-",
  // "/", ":" and "_" are allowed, so spaces, dots, tabs, quotes and emoji are refused.
  const LabelCase cases[] = {
      {"main", true},      {"", true},           {"a-b/c:d_e", true}, {"Fenêtre2", true}, {"窗口", true},
      {"٣", true},         {"with space", false}, {"dot.", false},     {"tab\t", false},  {"quote\"", false},
      {"\xff\xfe", false}, {"emoji😀", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_label_valid(c.label), c.valid) << c.label;
}

TEST(WindowCreation, RefusesDuplicateAndInvalidLabelsLeavingRegistriesAlone) {
  TestApp t;
  // start() already created a window and web view labelled "main", so each registry holds one
  // entry, and the three failed attempts below must leave every count at one.
  t.start();
  auto duplicate = create(t, config_with("main"));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().message(), "a webview with label `main` already exists");

  auto spaced = create(t, config_with("has space"));
  ASSERT_FALSE(spaced.ok());
  EXPECT_EQ(spaced.error().message(),
            "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");

  auto orphan = config_with("child");
  // A parent label that names no window fails in WindowBuilder::from_config itself, before any web
  // view is built.
  orphan.parent = "nobody";
  EXPECT_EQ(WindowBuilder::from_config(t.handle(), orphan).error().message(), "window not found");

  EXPECT_EQ(t.app().manager().windows().size(), 1u);
  EXPECT_EQ(t.app().manager().webviews().size(), 1u);
  EXPECT_EQ(t.platform().windows().size(), 1u);
}

TEST(WindowCreation, AWindowLabelTakenByAnotherWindowIsRefused) {
  TestApp t;
  t.start();
  // A web view label that is free, inside a window label that is not.
  auto builder = WindowBuilder::from_config(t.handle(), config_with("main"));
  auto webview = WebviewBuilder::from_config(config_with("other"));
  auto created = builder->with_webview(std::move(*webview));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "a window with label `main` already exists");
}

TEST(WindowCreation, DataUrlsAreRefused) {
  TestApp t;
  t.start();
  // The data URL is refused at creation, and the message names the feature that would allow it.
  auto created = create(t, config_with("d", "data:text/html,hi"));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(),
            "invalid window url: data URLs are not supported without the `webview-data-url` feature.");
}

struct UrlCase {
  const char* frontend;  // nullptr: no front-end URL configured
  const char* url;
  const char* expected;
};

TEST(PageAddress, ResolvesAgainstTheFrontEndLocation) {
  // Only whether frontend is null matters: every config starts from the same remote address, and a
  // null row clears frontend_dist. "index.html" maps to the bare base in both modes, while other
  // relative pages are appended to it; an absolute URL replaces the base.
  const UrlCase cases[] = {
      {"https://app.virlo.test/", "index.html", "https://app.virlo.test/"},
      {"https://app.virlo.test/", "about.html", "https://app.virlo.test/about.html"},
      {"https://app.virlo.test/", "https://other.example/x?y=1", "https://other.example/x?y=1"},
      {nullptr, "index.html", "nuvel://localhost"},
      {nullptr, "docs/a.html", "nuvel://localhost/docs/a.html"},
  };
  for (const auto& c : cases) {
    Config config = *make_virlo_config("https://app.virlo.test/");
    if (!c.frontend) config.build.frontend_dist.reset();
    auto url = webview_url_from_json(c.url);
    ASSERT_TRUE(url.ok());
    auto resolved = resolve_page_url(config, *url);
    ASSERT_TRUE(resolved.ok()) << c.url;
    EXPECT_EQ(resolved->str(), c.expected) << c.url;
  }
}

TEST(PageAddress, WindowOriginKeepsOnlyExplicitPorts) {
  // The origin keeps the scheme, the host and a written non-default port, drops the path, and is
  // "null" for a data URL.
  EXPECT_EQ(window_origin(*Url::parse("https://app.virlo.test/")), "https://app.virlo.test");
  EXPECT_EQ(window_origin(*Url::parse("http://127.0.0.1:8123/a/b")), "http://127.0.0.1:8123");
  EXPECT_EQ(window_origin(*Url::parse("data:text/plain,x")), "null");
}

TEST(MainWindow, ShowsTheRemoteAddressWithTheDefaultIconAndScripts) {
  TestApp t;
  t.start();
  // start() built the main window with the expected title and an 800 by 600 inner size, and its
  // icon must match the default icon's RGBA bytes exactly.
  headless::HeadlessWindow* window = t.native_window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title(), "Virlo");
  EXPECT_EQ(window->inner_size(), (platform::PhysicalSize{800, 600}));
  Image icon = default_window_icon();
  EXPECT_TRUE(std::equal(window->icon_rgba().begin(), window->icon_rgba().end(), icon.rgba().begin(),
                         icon.rgba().end()));

  headless::HeadlessWebview* webview = t.platform().webview_by_label("main");
  ASSERT_NE(webview, nullptr);
  EXPECT_EQ(webview->url(), testing::kRemoteUrl);
  const auto& scripts = webview->attributes().scripts;
  // The bridge's scripts come first, and all of them run in the main frame only: one holding the
  // isNuvel marker, then the manager's invoke script verbatim, then the metadata script naming the
  // current window.
  ASSERT_GE(scripts.size(), 4u);
  for (const auto& s : scripts) EXPECT_TRUE(s.main_frame_only);
  EXPECT_NE(scripts[0].source.find("isNuvel"), std::string::npos);
  EXPECT_EQ(scripts[1].source, t.app().manager().webview.invoke_initialization_script);
  EXPECT_NE(scripts[2].source.find(R"(currentWindow: { label: "main" })"), std::string::npos);
}

TEST(MainWindow, PluginScriptsFollowTheBridgeScripts) {
  TestApp t([](Builder& b) {
    b.plugin(NuvelPlugin::Builder("scripted").js_init_script("/* plugin */", false).build());
  });
  t.start();
  const auto& scripts = t.platform().webview_by_label("main")->attributes().scripts;
  // The built-in modules' scripts follow the plugins registered before them.
  ASSERT_GE(scripts.size(), 5u);
  // Index 4 is the plugin's script, right after the bridge scripts at indices 0 to 3, and its
  // false main-frame flag reaches the web view unchanged.
  EXPECT_EQ(scripts[4].source, "/* plugin */");
  EXPECT_FALSE(scripts[4].main_frame_only);
}

TEST(MainWindow, LabelsAreWrittenIntoTheMetadataScriptAsJson) {
  TestApp t;
  t.start();
  // A label can only hold safe characters, but the script must not rely on it.
  InitializationScriptInputs inputs;
  // These inputs bypass label validation, so the metadata script must encode labels as JSON; the
  // match shows the quote and backslash escaped and U+2028 written as an escape sequence.
  inputs.window_label = "a\"b\\c\u2028";
  inputs.webview_label = "</script>";
  auto scripts = build_initialization_scripts(inputs);
  EXPECT_NE(scripts[2].script.find(R"("a\"b\\c\u2028")"), std::string::npos);
}

TEST(ApplicationScheme, AnswersEveryPathWithAssetNotFound) {
  TestApp t;
  t.start();
  headless::HeadlessWebview* webview = t.platform().webview_by_label("main");
  struct Case {
    const char* uri;
    const char* body;
  } cases[] = {
      {"nuvel://localhost/", "asset not found: index.html"},
      {"nuvel://localhost", "asset not found: index.html"},
      {"nuvel://localhost/about?x=1#top", "asset not found: about"},
      {"nuvel://localhost/a%20b/", "asset not found: a b"},
  };
  // Scheme requests finish asynchronously, so the app loop is pumped until the slot is ready. Each
  // path answers 500 with a plain-text body: an empty path or "/" names index.html, query and
  // fragment are stripped, a trailing slash is dropped and escapes are decoded. The CORS header
  // carries the front-end origin.
  for (const auto& c : cases) {
    auto slot = webview->send_scheme_request({"GET", c.uri, {}, {}});
    ASSERT_TRUE(t.run_until([&] { return slot->ready(); })) << c.uri;
    platform::SchemeResponse response = *slot->get();
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body);
    EXPECT_THAT(response.headers, ::testing::Contains(std::pair<std::string, std::string>(
                                      "Access-Control-Allow-Origin", "https://app.virlo.test")));
    EXPECT_THAT(response.headers,
                ::testing::Contains(std::pair<std::string, std::string>("Content-Type", "text/plain")));
  }
}

TEST(Navigation, PluginsDecideOnceTheWebviewIsRegistered) {
  std::vector<std::string> asked;
  TestApp t([&](Builder& b) {
    b.plugin(NuvelPlugin::Builder("gate")
                 .on_navigation([&](const Webview&, const std::string& url) {
                   asked.push_back(url);
                   return url.find("blocked") == std::string::npos;
                 })
                 .build());
  });
  t.start();
  headless::HeadlessWebview* webview = t.platform().webview_by_label("main");
  // The plugin's boolean becomes the result of navigate, and the plugin is asked about both URLs,
  // whether allowed or not.
  EXPECT_TRUE(webview->navigate("https://app.virlo.test/ok"));
  EXPECT_FALSE(webview->navigate("https://app.virlo.test/blocked"));
  EXPECT_EQ(asked.size(), 2u);
}

TEST(PageLoad, ReachesThePluginsWithTheUrl) {
  std::vector<std::string> loads;
  TestApp t([&](Builder& b) {
    b.plugin(NuvelPlugin::Builder("loads")
                 .on_page_load([&](const Webview& w, const PageLoadPayload& p) {
                   loads.push_back(w.label() + (p.event == platform::PageLoadEvent::Started ? " started " : " finished ") +
                                   p.url);
                 })
                 .build());
  });
  t.start();
  // One load_url reaches the plugin twice, Started then Finished, each with the requested URL.
  t.platform().webview_by_label("main")->load_url("https://app.virlo.test/next");
  EXPECT_THAT(loads, ::testing::ElementsAre("main started https://app.virlo.test/next",
                                            "main finished https://app.virlo.test/next"));
}

TEST(DataDirectory, IsCreatedWithItsParents) {
  TestApp t;
  t.start();
  // The path is unique per process. Removing its grandparent first clears leftovers, so creation
  // must make both missing levels.
  auto dir = std::filesystem::temp_directory_path() / ("nuvel-data-" + std::to_string(::getpid())) / "a" / "b";
  std::filesystem::remove_all(dir.parent_path().parent_path());
  WindowConfig config = config_with("data");
  config.data_directory = dir;
  ASSERT_TRUE(create(t, config).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove_all(dir.parent_path().parent_path());

  config = config_with("escape");
  // A relative directory that climbs out with ".." makes WebviewBuilder::from_config fail before
  // any window exists.
  config.data_directory = "../outside";
  EXPECT_FALSE(WebviewBuilder::from_config(config).ok());
}

}  // namespace
}  // namespace nuvel
