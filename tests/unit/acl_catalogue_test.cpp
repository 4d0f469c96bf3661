/*
 * Checks the shape of the static permission catalogue: eleven manifests in byte-wise key order,
 * one allow and one deny permission per command, and default sets that name either allow
 * permissions of their own manifest or, for the core manifest, qualified references to other
 * manifests' default sets. The helpers build the catalogue once and read a module's default set as
 * a plain list, so tests can check both membership and order. Lookups use at(), so an unknown
 * module throws out of the test instead of failing an assertion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nuvel/acl/permission_catalogue.h"

namespace nuvel::acl {
namespace {

// Built on the first call and shared by every test after that. Function-local static
// initialization is thread-safe, and each call returns the same map, so the iteration order is
// identical across tests.
const Manifests& catalogue() {
  static const Manifests manifests = permission_catalogue();
  return manifests;
}

// Returns a copy of the module's default-set members, or an empty vector when the manifest has no
// default set. An unknown module makes at() throw.
std::vector<std::string> default_set(std::string_view module) {
  const auto& set = catalogue().at(std::string(module)).default_permission;
  return set ? set->permissions : std::vector<std::string>{};
}

// Converts the command to its allow identifier and searches the copied list linearly; for example,
// is_maximized is looked up as allow-is-maximized.
bool in_default_set(std::string_view module, std::string_view command) {
  auto set = default_set(module);
  return std::find(set.begin(), set.end(), allow_permission_identifier(command)) != set.end();
}

// The core manifest has no commands of its own but nine default entries. Summing the table gives
// 0+15+4+5+22+8+1+12+18+78+1 = 164 commands, and doubling that gives 328 permissions.
TEST(AclCatalogueTest, HasElevenManifestsWithTheirCounts) {
  struct Case {
    const char* module;
    std::size_t commands;
    std::size_t default_entries;
  };
  // In the catalogue's byte-wise order.
  const Case cases[] = {
      {"core", 0, 9},          {"core:app", 15, 8},   {"core:event", 4, 4},     {"core:image", 5, 5},
      {"core:menu", 22, 22},   {"core:path", 8, 8},   {"core:resources", 1, 1}, {"core:tray", 12, 12},
      {"core:webview", 18, 4}, {"core:window", 78, 28}, {"log", 1, 1},
  };
  // This is ASSERT rather than EXPECT because the loop advances the iterator once per case, and a
  // size mismatch would walk it past end().
  ASSERT_EQ(catalogue().size(), std::size(cases));
  auto it = catalogue().begin();
  std::size_t commands = 0, permissions = 0;
  for (const Case& c : cases) {
    // Relies on the catalogue iterating in the same sorted key order as the table above.
    const auto& [id, manifest] = *it++;
    EXPECT_EQ(id, c.module);
    // Two permissions per command, allow- and deny-, so core:app with 15 commands must hold 30.
    EXPECT_EQ(manifest.permissions.size(), 2 * c.commands) << id;
    EXPECT_EQ(default_set(id).size(), c.default_entries) << id;
    EXPECT_TRUE(manifest.permission_sets.empty()) << id;
    EXPECT_FALSE(manifest.global_scope_schema) << id;
    commands += c.commands;
    permissions += manifest.permissions.size();
  }
  EXPECT_EQ(commands, 164u);
  EXPECT_EQ(permissions, 328u);
}

// Each permission's key must equal its identifier, its optional fields must be unset, and exactly
// one command must sit in the list that its prefix selects.
TEST(AclCatalogueTest, EveryCommandHasExactlyAnAllowAndADenyPermission) {
  for (const auto& [module, manifest] : catalogue()) {
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.description) << id;
      EXPECT_EQ(permission.scope, Scopes{}) << id;
      EXPECT_FALSE(permission.platforms) << id;
      EXPECT_FALSE(permission.version) << id;

      bool allow = id.starts_with("allow-");
      // ASSERT stops the test here, because the choice of listed and other below depends on the
      // prefix being one of the two.
      ASSERT_TRUE(allow || id.starts_with("deny-")) << module << " " << id;
      const auto& listed = allow ? permission.commands.allow : permission.commands.deny;
      const auto& other = allow ? permission.commands.deny : permission.commands.allow;
      ASSERT_EQ(listed.size(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      // The identifier is the command with hyphens for underscores, and its
      // counterpart exists.
      EXPECT_EQ(id, allow ? allow_permission_identifier(listed[0]) : deny_permission_identifier(listed[0]));
      // Builds the opposite identifier from the same command; a lone allow- or lone deny-
      // permission fails here.
      auto partner = allow ? deny_permission_identifier(listed[0]) : allow_permission_identifier(listed[0]);
      EXPECT_TRUE(manifest.permissions.contains(partner)) << id;
    }
  }
}

// Command lists keep the underscored name, while the identifiers use hyphens. Commands is compared
// as an allow list followed by a deny list.
TEST(AclCatalogueTest, HyphenatesCommandNames) {
  const auto& app = catalogue().at("core:app");
  const auto& allow = app.permissions.at("allow-nuvel-version");
  EXPECT_EQ(allow.commands, (Commands{{"nuvel_version"}, {}}));
  const auto& deny = app.permissions.at("deny-nuvel-version");
  EXPECT_EQ(deny.commands, (Commands{{}, {"nuvel_version"}}));

  const auto& menu = catalogue().at("core:menu");
  EXPECT_EQ(menu.permissions.at("allow-set-as-windows-menu-for-nsapp").commands.allow,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_TRUE(menu.permissions.contains("deny-set-as-windows-menu-for-nsapp"));
}

// The seen_deny flag is reset per manifest, so any allow- key that follows a deny- key within the
// same manifest's iteration fails.
TEST(AclCatalogueTest, ListsAllowPermissionsBeforeDenyPermissions) {
  for (const auto& [module, manifest] : catalogue()) {
    bool seen_deny = false;
    for (const auto& [id, permission] : manifest.permissions) {
      if (id.starts_with("deny-")) seen_deny = true;
      else EXPECT_FALSE(seen_deny) << module << ": " << id << " after a deny- permission";
    }
  }
}

// Every manifest must carry a default set named "default" with an empty description. Each entry in
// it must resolve either to a permission in the same manifest or to another manifest's default
// set.
TEST(AclCatalogueTest, DefaultSetsReferToExistingPermissions) {
  for (const auto& [module, manifest] : catalogue()) {
    ASSERT_TRUE(manifest.default_permission) << module;
    EXPECT_EQ(manifest.default_permission->identifier, "default");
    EXPECT_EQ(manifest.default_permission->description, "");
    for (const auto& reference : manifest.default_permission->permissions) {
      if (module == "core") {
        // Qualified references to the other manifests' default sets.
        ASSERT_TRUE(reference.ends_with(":default")) << reference;
        // Strips the suffix; for example, "core:path:default" yields "core:path", which must be a
        // catalogue key with its own default set.
        std::string target = reference.substr(0, reference.size() - std::string_view(":default").size());
        ASSERT_TRUE(catalogue().contains(target)) << reference;
        EXPECT_TRUE(catalogue().at(target).default_permission) << reference;
      } else {
        EXPECT_TRUE(reference.starts_with("allow-")) << module << " " << reference;
        EXPECT_TRUE(manifest.permissions.contains(reference)) << module << " " << reference;
      }
    }
  }
  // The core manifest only aggregates other sets and defines no permissions.
  EXPECT_TRUE(catalogue().at("core").permissions.empty());
}

// Default sets keep their stored order, not sorted order; for example, core lists path before
// event and window before app.
TEST(AclCatalogueTest, KeepsDefaultSetsInTheirCarriedOrder) {
  EXPECT_EQ(default_set("core"),
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(default_set("core:app"),
            (std::vector<std::string>{"allow-version", "allow-name", "allow-nuvel-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
  EXPECT_EQ(default_set("core:event"),
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(default_set("core:webview"), (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                                                    "allow-webview-size",
                                                                    "allow-internal-toggle-devtools"}));
  // Only spot positions are checked for the larger sets, along with their sizes of 28 and 22.
  auto window = default_set("core:window");
  ASSERT_EQ(window.size(), 28u);
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  EXPECT_EQ(window[1], "allow-scale-factor");
  EXPECT_EQ(window[16], "allow-is-enabled");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  auto menu = default_set("core:menu");
  ASSERT_EQ(menu.size(), 22u);
  EXPECT_EQ(menu.front(), "allow-new");
  EXPECT_EQ(menu[17], "allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(menu.back(), "allow-set-icon");
  EXPECT_EQ(default_set("core:path").front(), "allow-resolve-directory");
  EXPECT_EQ(default_set("core:tray").back(), "allow-set-show-menu-on-left-click");
}

// Commands that change a window, app or webview are absent from the defaults, while read-only
// queries are present.
TEST(AclCatalogueTest, DefaultSetsLeaveOutChangingCommands) {
  struct Case {
    const char* module;
    const char* command;
    bool in_default;
  };
  const Case cases[] = {
      {"core:window", "is_maximized", true},
      {"core:window", "internal_toggle_maximize", true},
      {"core:window", "title", true},
      {"core:window", "maximize", false},
      {"core:window", "close", false},
      {"core:window", "set_title", false},
      {"core:window", "start_dragging", false},
      {"core:app", "app_hide", false},
      {"core:app", "default_window_icon", false},
      {"core:app", "supports_multiple_windows", true},
      {"core:webview", "print", false},
      {"core:webview", "webview_size", true},
      {"core:webview", "create_webview_window", false},
  };
  for (const Case& c : cases) {
    const auto& manifest = catalogue().at(c.module);
    // Confirms the allow permission exists first, so that a false membership result cannot come
    // from a misspelled command.
    EXPECT_TRUE(manifest.permissions.contains(allow_permission_identifier(c.command))) << c.command;
    EXPECT_EQ(in_default_set(c.module, c.command), c.in_default) << c.module << " " << c.command;
  }
}

}  // namespace
}  // namespace nuvel::acl
