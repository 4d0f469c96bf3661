// Host side of the page scripts: template rendering, the assembled list, and
// the values the host writes into the scripts. What the scripts do in a page
// is tested in the real engine (tests/e2e/bridge_scripts_e2e_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nuvel/app/app.h"
#include "nuvel/ipc/script_templates.h"
#include "nuvel/scripts/scripts.h"
#include "nuvel/window/initialization_scripts.h"

namespace nuvel {
namespace {

// Substring test shared by the checks below.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Either prefix left in a rendered script means a field was never substituted.
bool has_placeholder(const std::string& text) { return contains(text, "__TEMPLATE_") || contains(text, "__RAW_"); }

// Fails the test when part is missing, but still returns npos, so order comparisons on it fail as
// well.
std::size_t position(const std::string& text, std::string_view part) {
  std::size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  return at;
}

TEST(ScriptTemplate, WritesJsonValuesAsEscapedJsonParseExpressions) {
  struct Case {
    const char* name;
    nlohmann::json value;
    const char* expected;
  } cases[] = {
      {"plain string", "macos", R"(JSON.parse('"macos"'))"},
      {"single quote", "it's", R"(JSON.parse('"it\'s"'))"},
      // The JSON text already escapes the backslash; the literal doubles both.
      {"backslash", "a\\b", R"(JSON.parse('"a\\\\b"'))"},
      {"double quote", "say \"hi\"", R"(JSON.parse('"say \\"hi\\""'))"},
      {"compact object", nlohmann::json{{"pattern", "brownfield"}, {"n", {1, 2}}},
       R"(JSON.parse('{"n":[1,2],"pattern":"brownfield"}'))"},
      {"null", nullptr, R"(JSON.parse('null'))"},
      {"line separators", "a\u2028b\u2029c", R"(JSON.parse('"a\\u2028b\\u2029c"'))"},
      {"newline", "a\nb", R"(JSON.parse('"a\\nb"'))"},
  };
  for (const auto& c : cases) {
    // A one-field template, so only the value encoding is under test.
    auto text = ScriptTemplate("x = __TEMPLATE_v__;").json("v", c.value).render();
    ASSERT_TRUE(text.ok()) << c.name;
    EXPECT_EQ(*text, std::string("x = ") + c.expected + ";") << c.name;
  }
}

// raw inserts text with no escaping, and every occurrence of a placeholder is replaced, not only
// the first.
TEST(ScriptTemplate, InsertsRawTextVerbatimAndReplacesEveryOccurrence) {
  auto text = ScriptTemplate("__RAW_body__ / __RAW_body__ / __TEMPLATE_v__ / __TEMPLATE_v__")
                  .raw("body", "f('a\\'b', \"c\")")
                  .json("v", 1)
                  .render();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "f('a\\'b', \"c\") / f('a\\'b', \"c\") / JSON.parse('1') / JSON.parse('1')");
}

TEST(ScriptTemplate, SubstitutesFieldsInTheOrderTheyWereAdded) {
  // A field's text passes through the substitutions of the fields after it,
  // but not through those before it.
  auto text = ScriptTemplate("__RAW_first__|__RAW_second__")
                  .raw("first", "<__RAW_second__>")
                  .raw("second", "[__RAW_first__]")
                  .render();
  ASSERT_TRUE(text.ok());
  // "first" is applied first, giving "<__RAW_second__>|__RAW_second__". Then "second" replaces
  // both, bringing in __RAW_first__, which is never substituted again.
  EXPECT_EQ(*text, "<[__RAW_first__]>|[__RAW_first__]");

  // A value holding its own placeholder is not substituted into itself.
  auto self = ScriptTemplate("__RAW_a__ __RAW_a__").raw("a", "__RAW_a__!").render();
  ASSERT_TRUE(self.ok());
  // Each occurrence is replaced once, and the inserted copy is not scanned again.
  EXPECT_EQ(*self, "__RAW_a__! __RAW_a__!");
}

TEST(ScriptTemplate, FailsWithAJsonErrorWhenAValueCannotBeSerialized) {
  // These bytes are invalid UTF-8 and cannot be serialized as JSON, so render fails with
  // ErrorKind::Json instead of producing a script.
  auto text = ScriptTemplate("__TEMPLATE_v__").json("v", std::string("\xFF\xFE")).render();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind(), ErrorKind::Json);

  // A key made of a lone lead byte fails the invoke script the same way.
  EXPECT_FALSE(render_invoke_initialization_script("\xC3").ok());
}

TEST(InvokeInitializationScript, CarriesTheKeyAndTheFixedValuesAsJson) {
  // The key goes through the JSON path, so characters special to JavaScript or HTML stay inside
  // the literal.
  auto script = render_invoke_initialization_script("k3y.-:+=^!/*?&<>()[]");
  ASSERT_TRUE(script.ok());
  EXPECT_FALSE(has_placeholder(*script));
  EXPECT_TRUE(contains(*script, R"(JSON.parse('"k3y.-:+=^!/*?&<>()[]"'))"));
  EXPECT_TRUE(contains(*script, R"(JSON.parse('"macos"'))"));
  // __NUVEL_CHANNEL__ is text inside the value, not a template placeholder, so it passes through
  // as written.
  EXPECT_TRUE(contains(*script, R"(JSON.parse('"plugin:__NUVEL_CHANNEL__|fetch"'))"));
  EXPECT_TRUE(contains(*script, scripts::process_ipc_message_js));

  // A key is data, whatever characters it holds.
  auto quoted = render_invoke_initialization_script("a'b\\c");
  ASSERT_TRUE(quoted.ok());
  // The key a'b\c becomes the JSON text "a'b\\c". The literal then escapes the quote and doubles
  // both backslashes.
  EXPECT_TRUE(contains(*quoted, R"(JSON.parse('"a\'b\\\\c"'))"));
}

TEST(InvokeInitializationScript, IsRenderedOnceByTheDefaultBuilderWithItsKey) {
  // The default builder carries a 20-character key, and its stored script equals a direct render
  // with that same key.
  Builder builder = Builder::make_default(nullptr);
  ASSERT_EQ(builder.invoke_key().size(), 20u);
  auto expected = render_invoke_initialization_script(builder.invoke_key());
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(builder.invoke_initialization_script(), *expected);
}

// Minimal inputs where the window and the webview are both labelled main. The invoke script is
// opaque text copied into the list.
InitializationScriptInputs main_inputs(std::string invoke_script = "/* invoke */") {
  InitializationScriptInputs inputs;
  inputs.invoke_script = std::move(invoke_script);
  inputs.window_label = "main";
  inputs.webview_label = "main";
  return inputs;
}

TEST(InitializationScriptList, HoldsBaseInvokeMetadataAndBundleForTheTopFrame) {
  // The list is exactly base, invoke, metadata and bundle, all limited to the main frame, and the
  // invoke script is passed through unchanged.
  auto scripts = build_initialization_scripts(main_inputs());
  ASSERT_EQ(scripts.size(), 4u);
  for (const auto& s : scripts) {
    EXPECT_TRUE(s.for_main_frame_only);
    EXPECT_FALSE(has_placeholder(s.script)) << s.script.substr(0, 200);
  }
  EXPECT_EQ(scripts[0].script, scripts::base_js);
  EXPECT_EQ(scripts[1].script, "/* invoke */");
  EXPECT_EQ(scripts[2].script,
            "Object.defineProperty(window.__NUVEL_INTERNALS__, 'metadata', { value: { currentWindow: { label: "
            "\"main\" }, currentWebview: { label: \"main\" } } });");

  // The bundle runs pattern, ipc, core and event delivery in that order.
  const std::string& bundle = scripts[3].script;
  std::size_t pattern = position(bundle, "'__NUVEL_PATTERN__'");
  std::size_t ipc = position(bundle, "'ipc', {");
  std::size_t core = position(bundle, "'convertFileSrc'");
  std::size_t delivery = position(bundle, "'__internal_unstable_listeners_function_id__'");
  EXPECT_LT(pattern, ipc);
  EXPECT_LT(ipc, core);
  EXPECT_LT(core, delivery);
  // The pattern setting is rendered into the bundle as JSON.
  EXPECT_TRUE(contains(bundle, R"(JSON.parse('{"pattern":"brownfield"}'))"));
}

TEST(InitializationScriptList, FollowsTheSchemeAndFreezeSettings) {
  struct Case {
    bool https;
    bool freeze;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  // Covers all four scheme and freeze combinations. The bundle must carry only the matching scheme
  // string, and the prototype freeze appears only when asked for.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "https " << c.https << " freeze " << c.freeze);
    auto inputs = main_inputs();
    inputs.use_https_scheme = c.https;
    inputs.freeze_prototype = c.freeze;
    const std::string bundle = build_initialization_scripts(inputs)[3].script;
    EXPECT_TRUE(contains(bundle, c.https ? R"(JSON.parse('"https"'))" : R"(JSON.parse('"http"'))"));
    EXPECT_FALSE(contains(bundle, c.https ? R"(JSON.parse('"http"'))" : R"(JSON.parse('"https"'))"));
    std::size_t freeze = bundle.find("Object.freeze(Object.prototype)");
    if (c.freeze) {
      // The freeze comes first, before any other part of the bundle runs.
      ASSERT_NE(freeze, std::string::npos);
      EXPECT_LT(freeze, position(bundle, "'__NUVEL_PATTERN__'"));
    } else {
      EXPECT_EQ(freeze, std::string::npos);
    }
  }
}

// Labels go through js_string_literal as double-quoted literals that escape quotes, backslashes
// and line terminators. Text such as </script> or a single-quote breakout stays inside the quotes
// as plain characters.
TEST(InitializationScriptList, WritesLabelsAsStringLiteralsTheyCannotLeave) {
  struct Case {
    std::string label;
    std::string literal;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"</script><script>alert(1)</script>", R"("</script><script>alert(1)</script>")"},
      {"x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      {"'); evil(); ('", R"("'); evil(); ('")"},
      {"line\nbreak", R"("line\nbreak")"},
      // Looks like a placeholder; must come through as it is.
      {"__RAW_webview_label__", R"("__RAW_webview_label__")"},
  };
  for (const auto& c : cases) {
    auto inputs = main_inputs();
    inputs.window_label = c.label;
    inputs.webview_label = "v";
    EXPECT_EQ(build_initialization_scripts(inputs)[2].script,
              "Object.defineProperty(window.__NUVEL_INTERNALS__, 'metadata', { value: { currentWindow: { label: " +
                  c.literal + " }, currentWebview: { label: \"v\" } } });")
        << c.literal;
    // The metadata script and the helper must produce the same literal for each label.
    EXPECT_EQ(js_string_literal(c.label), c.literal);
  }
}

// Only index 1, the invoke script, may contain the key. The base, metadata and bundle scripts and
// all five module scripts must not.
TEST(InitializationScriptList, NoScriptButTheInvokeScriptHoldsTheKey) {
  const std::string key = "Zq8.-:+=^!/*?&<>()[]";
  auto invoke = render_invoke_initialization_script(key);
  ASSERT_TRUE(invoke.ok());
  auto scripts = build_initialization_scripts(main_inputs(*invoke));
  for (const auto& module : {path_module_script(), event_module_script(), window_drag_region_script(),
                             webview_print_script(), zoom_hotkeys_script()})
    scripts.push_back({module, true});
  for (std::size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(contains(scripts[i].script, key), i == 1) << i;
}

// Each of these module scripts is wrapped in an immediately invoked function, so its declarations
// stay out of the page's global scope, and none has a placeholder left.
TEST(ModuleScripts, AreRenderedAndWrappedInTheirOwnScope) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> parts;
  } cases[] = {
      {"path", path_module_script(), {R"(sep: JSON.parse('"/"'))", R"(delimiter: JSON.parse('":"'))"}},
      {"event",
       event_module_script(),
       {"'__NUVEL_EVENT_PLUGIN_INTERNALS__'", std::string(scripts::unregister_listener_js)}},
      {"window", window_drag_region_script(), {R"(JSON.parse('"macos"'))", "data-nuvel-drag-region"}},
      {"webview", webview_print_script(), {"window.print = ", "'plugin:webview|print'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.script.starts_with("(function () { "));
    EXPECT_TRUE(c.script.ends_with(" })();"));
    EXPECT_FALSE(has_placeholder(c.script));
    for (const auto& part : c.parts) EXPECT_TRUE(contains(c.script, part)) << part;
  }
}

// The zoom script is not wrapped, so its top-level declarations become globals. Its platform value
// is still rendered through JSON.parse.
TEST(ModuleScripts, ZoomScriptStaysUnwrappedWithItsGlobalDeclarations) {
  const std::string zoom = zoom_hotkeys_script();
  EXPECT_FALSE(has_placeholder(zoom));
  EXPECT_FALSE(zoom.starts_with("(function"));
  EXPECT_TRUE(contains(zoom, R"(= JSON.parse('"macos"'))"));
  EXPECT_TRUE(contains(zoom, "'plugin:webview|set_webview_zoom'"));
}

}  // namespace
}  // namespace nuvel
