#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nuvel/acl/granted_acl.h"
#include "nuvel/acl/permission_catalogue.h"
#include "nuvel/acl/runtime_authority.h"
#include "nuvel/app/config.h"

namespace nuvel::acl {
namespace {

constexpr std::string_view kRemoteApp = "https://app.virlo.test/";

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return *parsed;
}

GlobPattern glob(std::string_view text) {
  auto pattern = GlobPattern::compile(text);
  EXPECT_TRUE(pattern.ok()) << text;
  return *pattern;
}

RemoteUrlPattern url_pattern(std::string_view text) {
  auto pattern = RemoteUrlPattern::compile(text);
  EXPECT_TRUE(pattern.ok()) << text << ": " << (pattern.ok() ? "" : pattern.error().message());
  return *pattern;
}

LocalOrigins program_origins() {
  auto config = make_virlo_config(kRemoteApp);
  EXPECT_TRUE(config.ok());
  auto origins = LocalOrigins::for_config(*config);
  EXPECT_TRUE(origins.ok());
  return *origins;
}

RuntimeAuthority program_authority() {
  auto acl = granted_acl();
  EXPECT_TRUE(acl.ok());
  return RuntimeAuthority(permission_catalogue(), std::move(*acl));
}

ResolvedCommand entry(ExecutionContext context, std::vector<std::string_view> windows,
                      std::vector<std::string_view> webviews = {}) {
  ResolvedCommand command{std::move(context), {}, {}, std::nullopt};
  for (auto w : windows) command.windows.push_back(glob(w));
  for (auto w : webviews) command.webviews.push_back(glob(w));
  return command;
}

// ---------------------------------------------------------------------------

TEST(AclGateTest, DecidesTheProgramsCalls) {
  struct Case {
    const char* key;
    const char* window;
    const char* page;
    bool passes;
    std::size_t entries;  // carried on when the call passes
  };
  const Case cases[] = {
      // Granted query from the remote application's own page.
      {"plugin:window|is_maximized", "main", "https://app.virlo.test/dashboard?x=1", true, 1},
      {"plugin:window|is_maximized", "main", "https://app.virlo.test:443/", true, 1},
      {"plugin:app|nuvel_version", "main", "nuvel://localhost/index.html", true, 1},
      // The same page host on another port or scheme is another site.
      {"plugin:window|is_maximized", "main", "https://app.virlo.test:8443/", false, 0},
      {"plugin:window|is_maximized", "main", "http://app.virlo.test/", false, 0},
      {"plugin:window|is_maximized", "main", "https://elsewhere.example/", false, 0},
      // Commands outside the default sets.
      {"plugin:webview|print", "main", "https://app.virlo.test/", false, 0},
      {"plugin:window|start_dragging", "main", "https://app.virlo.test/", false, 0},
      {"plugin:window|internal_toggle_maximize", "main", "https://app.virlo.test/", true, 1},
      // Keys are looked up whole.
      {"plugin:window", "main", "https://app.virlo.test/", false, 0},
      {"plugin:window|is_maximized|extra", "main", "https://app.virlo.test/", false, 0},
      // Granted, though no such module is installed: dispatch refuses it later.
      {"plugin:tray|new", "main", "https://app.virlo.test/", true, 1},
      // Channel data fetch: exempt everywhere, and carries no entries.
      {"plugin:__NUVEL_CHANNEL__|fetch", "main", "https://app.virlo.test/", true, 0},
      {"plugin:__NUVEL_CHANNEL__|fetch", "main", "https://elsewhere.example/", true, 0},
      {"plugin:__NUVEL_CHANNEL__|fetch", "settings", "https://app.virlo.test/", true, 0},
      // Application commands: unchecked from local pages, refused from remote.
      {"my_command", "main", "https://app.virlo.test/", true, 0},
      {"my_command", "settings", "https://app.virlo.test/", true, 0},
      {"my_command", "main", "https://elsewhere.example/", false, 0},
      {"PLUGIN:window|title", "main", "https://app.virlo.test/", true, 0},
      // Only the window labelled exactly "main" is granted.
      {"plugin:window|title", "settings", "https://app.virlo.test/", false, 0},
      {"plugin:window|title", "Main", "https://app.virlo.test/", false, 0},
      {"plugin:window|title", "main2", "https://app.virlo.test/", false, 0},
  };
  const RuntimeAuthority authority = program_authority();
  const LocalOrigins origins = program_origins();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + c.window + " at " + c.page);
    CallOrigin origin = origins.decide(url(c.page));
    auto gate = gate_call(c.key, origin, authority.lookup(c.key, c.window, "main", origin));
    ASSERT_EQ(gate.ok(), c.passes);
    if (gate.ok()) {
      EXPECT_EQ(gate->has_value() ? (*gate)->size() : 0u, c.entries);
    } else {
      EXPECT_EQ(gate.error().message(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(AclGateTest, WebviewLabelDoesNotNarrowAWindowGrant) {
  const RuntimeAuthority authority = program_authority();
  for (const char* webview : {"main", "side", ""}) {
    auto entries = authority.resolve_access("plugin:window|title", "main", webview, CallOrigin::local());
    ASSERT_TRUE(entries) << webview;
    EXPECT_EQ(entries->size(), 1u);
  }
}

TEST(AclGateTest, AppAclChecksApplicationCommandsFromLocalPages) {
  ResolvedAcl acl;
  acl.allowed_commands["my_command"] = {entry(ExecutionContext::local(), {"main"})};
  acl.has_app_acl = true;
  const RuntimeAuthority authority({}, std::move(acl));

  auto lookup = authority.lookup("my_command", "main", "main", CallOrigin::local());
  EXPECT_TRUE(lookup.has_app_acl);
  auto granted = gate_call("my_command", CallOrigin::local(), std::move(lookup));
  ASSERT_TRUE(granted.ok());
  EXPECT_TRUE(granted->has_value());

  auto refused = gate_call("other_command", CallOrigin::local(),
                           authority.lookup("other_command", "main", "main", CallOrigin::local()));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Command other_command not allowed by ACL");
}

TEST(AclGateTest, EmptyAuthorityRefusesEveryCheckedCall) {
  const RuntimeAuthority authority;
  auto gate = gate_call("plugin:app|version", CallOrigin::local(),
                        authority.lookup("plugin:app|version", "main", "main", CallOrigin::local()));
  ASSERT_FALSE(gate.ok());
  EXPECT_EQ(gate.error().message(), "Command plugin:app|version not allowed by ACL");
}

// ---------------------------------------------------------------------------

TEST(AclAuthorityTest, DenialWinsOverGrantsRegardlessOfLabels) {
  ResolvedAcl acl;
  const auto partner = ExecutionContext::remote(url_pattern("https://partner.example/app/"));
  acl.allowed_commands["plugin:x|a"] = {entry(ExecutionContext::local(), {"main"}), entry(partner, {"main"})};
  // Denied for the partner's page only, and for a window that never calls:
  // denials ignore labels.
  acl.denied_commands["plugin:x|a"] = {entry(partner, {"nobody"})};
  acl.allowed_commands["plugin:x|b"] = {entry(ExecutionContext::local(), {"main"})};
  acl.denied_commands["plugin:x|b"] = {entry(ExecutionContext::local(), {})};
  const RuntimeAuthority authority({}, std::move(acl));

  const CallOrigin partner_page = CallOrigin::remote(url("https://partner.example/app/"));
  const CallOrigin partner_other_page = CallOrigin::remote(url("https://partner.example/other"));
  EXPECT_FALSE(authority.resolve_access("plugin:x|a", "main", "main", partner_page));
  EXPECT_TRUE(authority.resolve_access("plugin:x|a", "main", "main", CallOrigin::local()));
  // The denial's pattern does not accept this page, and neither does the grant's.
  EXPECT_FALSE(authority.resolve_access("plugin:x|a", "main", "main", partner_other_page));
  EXPECT_FALSE(authority.resolve_access("plugin:x|b", "main", "main", CallOrigin::local()));
}

TEST(AclAuthorityTest, SelectsMatchingEntriesInTableOrder) {
  ResolvedAcl acl;
  const auto by_window = entry(ExecutionContext::local(), {"main"});
  const auto by_webview = entry(ExecutionContext::local(), {}, {"side-*"});
  const auto remote = entry(ExecutionContext::remote(url_pattern("https://partner.example/")), {"*"});
  acl.allowed_commands["plugin:x|a"] = {by_window, by_webview, remote};
  const RuntimeAuthority authority({}, std::move(acl));

  using Entries = std::vector<ResolvedCommand>;
  EXPECT_EQ(authority.resolve_access("plugin:x|a", "main", "main", CallOrigin::local()), Entries{by_window});
  EXPECT_EQ(authority.resolve_access("plugin:x|a", "aux", "side-1", CallOrigin::local()), Entries{by_webview});
  EXPECT_EQ(authority.resolve_access("plugin:x|a", "main", "side-2", CallOrigin::local()),
            (Entries{by_window, by_webview}));
  EXPECT_EQ(authority.resolve_access("plugin:x|a", "any", "any", CallOrigin::remote(url("https://partner.example/"))),
            Entries{remote});
  EXPECT_FALSE(authority.resolve_access("plugin:x|a", "aux", "main", CallOrigin::local()));
  EXPECT_FALSE(authority.resolve_access("plugin:x|a", "main", "main", CallOrigin::remote(url("https://x.example/"))));
}

TEST(AclAuthorityTest, KeepsCatalogueAndScopes) {
  ResolvedAcl acl;
  acl.command_scope[7] = ResolvedScope{{Value("a")}, {}};
  acl.global_scope["fs"] = ResolvedScope{};
  acl.has_app_acl = true;
  const RuntimeAuthority authority(permission_catalogue(), std::move(acl));
  EXPECT_EQ(authority.manifests().size(), 11u);
  EXPECT_TRUE(authority.has_app_acl());
  EXPECT_EQ(authority.scope_manager().command_scope.size(), 1u);
  EXPECT_TRUE(authority.scope_manager().command_cache.contains(7));
  EXPECT_EQ(authority.scope_manager().global_scope.size(), 1u);
  EXPECT_NE(authority.scope_manager().global_scope_cache, nullptr);
}

// ---------------------------------------------------------------------------

TEST(AclOriginTest, RemoteApplicationPagesAreLocal) {
  struct Case {
    const char* page;
    bool local;
  };
  const Case cases[] = {
      {"https://app.virlo.test/", true},
      {"https://app.virlo.test", true},
      {"https://app.virlo.test/deep/path?q=1#frag", true},
      {"https://APP.virlo.test:443/", true},
      {"https://user:secret@app.virlo.test/", true},
      {"https://app.virlo.test:8443/", false},
      {"http://app.virlo.test/", false},
      {"wss://app.virlo.test/", false},
      {"https://sub.app.virlo.test/", false},
      {"https://app.virlo.test.evil.example/", false},
      {"https://elsewhere.example/", false},
      // The application's own protocol: scheme and domain decide, not the port.
      {"nuvel://localhost", true},
      {"nuvel://localhost/index.html", true},
      {"nuvel://localhost:9000/", true},
      {"nuvel://other/", false},
      {"nuvel://127.0.0.1/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
  };
  const LocalOrigins origins = program_origins();
  for (const Case& c : cases) {
    Url page = url(c.page);
    CallOrigin origin = origins.decide(page);
    EXPECT_EQ(origin.is_local(), c.local) << c.page;
    if (!c.local) {
      ASSERT_TRUE(origin.remote_url()) << c.page;
      EXPECT_EQ(*origin.remote_url(), page);
    }
  }
}

TEST(AclOriginTest, BaseUrlComparesExplicitPorts) {
  const LocalOrigins origins(url(kAppProtocolUrl), url("http://localhost:1430/"));
  EXPECT_TRUE(origins.decide(url("http://localhost:1430/x")).is_local());
  EXPECT_FALSE(origins.decide(url("http://localhost/")).is_local());
  EXPECT_FALSE(origins.decide(url("http://localhost:80/")).is_local());
  EXPECT_FALSE(origins.decide(url("http://127.0.0.1:1430/")).is_local());
}

TEST(AclOriginTest, WithoutAFrontendAddressOnlyTheProtocolIsLocal) {
  auto origins = LocalOrigins::for_config(Config{});
  ASSERT_TRUE(origins.ok());
  EXPECT_EQ(origins->base_url(), url(kAppProtocolUrl));
  EXPECT_TRUE(origins->decide(url("nuvel://localhost/a")).is_local());
  EXPECT_FALSE(origins->decide(url("https://app.virlo.test/")).is_local());
}

TEST(AclOriginTest, RegisteredSchemesAreAskedLast) {
  const LocalOrigins origins = program_origins();
  std::vector<std::string> asked;
  auto registry = [&](std::string_view scheme) {
    asked.emplace_back(scheme);
    return scheme == "myapp";
  };
  EXPECT_TRUE(origins.decide(url("myapp://anything/"), registry).is_local());
  EXPECT_FALSE(origins.decide(url("other://anything/"), registry).is_local());
  EXPECT_TRUE(origins.decide(url("https://app.virlo.test/"), registry).is_local());
  EXPECT_TRUE(origins.decide(url("nuvel://localhost/"), registry).is_local());
  EXPECT_EQ(asked, (std::vector<std::string>{"myapp", "other"}));
}

// ---------------------------------------------------------------------------

TEST(AclGlobTest, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "a/b:c", true},  // "*" crosses "/"
      {"a/*", "a/b/c", true},
      {"*", ".hidden", true},  // a leading "." is ordinary
      {".*", ".x", true},
      {"win-*", "win-1", true},
      {"win-*", "WIN-1", false},
      {"win-?", "win-1", true},
      {"win-?", "win-12", false},
      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},
      {"[!a]x", "ax", false},
      {"[!a]x", "bx", true},
      {"[]]", "]", true},
      {"a\\b", "a\\b", true},  // no escapes
  };
  for (const Case& c : cases) EXPECT_EQ(glob(c.pattern).matches(c.label), c.matches) << c.pattern << " ~ " << c.label;

  std::string long_label(1000, 'w');
  EXPECT_TRUE(glob("w*w").matches(long_label));
  EXPECT_FALSE(glob("w*x").matches(long_label));
}

TEST(AclGlobTest, RejectsUnclosedClasses) {
  for (const char* pattern : {"[abc", "main[", "[]", "[!]"}) {
    auto compiled = GlobPattern::compile(pattern);
    ASSERT_FALSE(compiled.ok()) << pattern;
    EXPECT_EQ(compiled.error().kind(), ErrorKind::GlobPattern);
  }
}

// ---------------------------------------------------------------------------

TEST(AclRemoteUrlPatternTest, MatchesLiteralPatterns) {
  struct Case {
    const char* pattern;
    const char* page;
    bool matches;
  };
  const Case cases[] = {
      {"https://docs.example/help/", "https://docs.example/help/", true},
      {"https://docs.example/help/", "https://docs.example:443/help/", true},
      {"https://docs.example/help/", "https://DOCS.example/help/", true},
      {"https://docs.example/help/", "https://docs.example/help/?page=2#top", true},
      {"https://docs.example/help/", "https://me@docs.example/help/", true},
      {"https://docs.example/help/", "https://docs.example/help", false},
      {"https://docs.example/help/", "https://docs.example/help/more", false},
      {"https://docs.example/help/", "https://docs.example:8443/help/", false},
      {"https://docs.example/help/", "http://docs.example/help/", false},
      {"https://docs.example/help/", "https://other.example/help/", false},
      {"https://docs.example:8443/", "https://docs.example:8443/", true},
      {"https://docs.example:8443/", "https://docs.example/", false},
      {"https://docs.example/?a=1", "https://docs.example/?a=1#x", true},
      {"https://docs.example/?a=1", "https://docs.example/?a=2", false},
      {"https://docs.example/?a=1", "https://docs.example/", false},
      {"https://docs.example/#top", "https://docs.example/#top", true},
      {"https://docs.example/#top", "https://docs.example/?q#top", false},
      {"https://docs.example/#top", "https://docs.example/#end", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_pattern(c.pattern).test(url(c.page)), c.matches) << c.pattern << " ~ " << c.page;
}

TEST(AclRemoteUrlPatternTest, RefusesWhatItCannotJudge) {
  for (const char* pattern : {"https://*.example/", "https://docs.example/*", "https://docs.example/:page",
                              "https://docs.example/(.*)", "https://docs.example/{help}?", "https://docs.example/a+",
                              "https://docs.example/a?b?c", "https://docs.example", "docs.example/help",
                              "https://user:pw@docs.example/", "https://[::1]/", "https://docs.example/a b",
                              "not a url"}) {
    auto compiled = RemoteUrlPattern::compile(pattern);
    EXPECT_FALSE(compiled.ok()) << pattern;
  }
}

}  // namespace
}  // namespace nuvel::acl
