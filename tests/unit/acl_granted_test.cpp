/*
 * Checks the access-control list resolved at start-up: 92 allowed command keys, each allowed only
 * in the local context for the window labelled main, with nothing denied and no scopes. The
 * expected keys are derived in two independent ways: a hand-written list per module, and a
 * recursive walk of the catalogue starting from core:default. Both must equal the resolved table.
 * A final test confirms that generate_context carries the same counts into its runtime authority.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "nuvel/acl/granted_acl.h"
#include "nuvel/acl/permission_catalogue.h"
#include "nuvel/app/context.h"

namespace nuvel::acl {
namespace {

// Records a failure when granted_acl() is not ok, then moves the resolved value out.
ResolvedAcl granted() {
  auto acl = granted_acl();
  EXPECT_TRUE(acl.ok());
  return std::move(*acl);
}

// Collecting into an ordered set lets comparisons ignore the table's own order.
std::set<std::string> keys_of(const CommandTable& table) {
  std::set<std::string> keys;
  for (const auto& [key, entries] : table) keys.insert(key);
  return keys;
}

// Follows a permission or set reference through the catalogue and collects
// the command keys its allow lists reach.
void expand(const Manifests& manifests, const std::string& reference, std::set<std::string>& keys) {
  // Splits at the last colon, so "core:path:allow-join" gives module "core:path" and id
  // "allow-join", and "core:window:default" gives "core:window" and "default".
  auto colon = reference.rfind(':');
  ASSERT_NE(colon, std::string::npos) << reference;
  std::string module = reference.substr(0, colon);
  std::string id = reference.substr(colon + 1);
  ASSERT_TRUE(manifests.contains(module)) << reference;
  const Manifest& manifest = manifests.at(module);

  const PermissionSet* set = nullptr;
  // A named set is checked second, so it takes precedence over the default set when the
  // identifiers match.
  if (id == kDefaultSetIdentifier && manifest.default_permission) set = &*manifest.default_permission;
  if (auto found = manifest.permission_sets.find(id); found != manifest.permission_sets.end()) set = &found->second;
  if (set) {
    for (const auto& member : set->permissions)
      expand(manifests, member.find(':') == std::string::npos ? module + ":" + member : member, keys);
    return;
  }
  // This is a leaf permission reached through a set; it must exist and may only allow commands.
  ASSERT_TRUE(manifest.permissions.contains(id)) << reference;
  const Permission& permission = manifest.permissions.at(id);
  EXPECT_TRUE(permission.commands.deny.empty()) << reference;
  // Builds keys such as "plugin:window|title" from "core:window". A module without the core:
  // prefix keeps its whole name.
  std::string name = module.starts_with("core:") ? module.substr(5) : module;
  for (const auto& command : permission.commands.allow) keys.insert("plugin:" + name + "|" + command);
}

// Every entry must be a single local grant for the window "main", with no webviews and no scope
// id.
TEST(AclGrantedTest, HoldsNinetyTwoLocalKeysForTheMainWindow) {
  ResolvedAcl acl = granted();
  EXPECT_EQ(acl.allowed_commands.size(), 92u);
  EXPECT_TRUE(acl.denied_commands.empty());
  EXPECT_TRUE(acl.command_scope.empty());
  EXPECT_TRUE(acl.global_scope.empty());
  EXPECT_FALSE(acl.has_app_acl);

  for (const auto& [key, entries] : acl.allowed_commands) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    ASSERT_EQ(entries.size(), 1u) << key;
    const ResolvedCommand& entry = entries.front();
    EXPECT_TRUE(entry.context.is_local()) << key;
    ASSERT_EQ(entry.windows.size(), 1u) << key;
    EXPECT_EQ(entry.windows.front().as_str(), "main") << key;
    EXPECT_TRUE(entry.webviews.empty()) << key;
    EXPECT_FALSE(entry.scope_id) << key;
  }
}

// Listed per module as space-separated words and split with an istringstream.
TEST(AclGrantedTest, HasExactlyTheGrantedCommandKeys) {
  // The granted commands, by module.
  const std::pair<const char*, const char*> granted_lists[] = {
      {"app", "bundle_type identifier name nuvel_version register_listener remove_listener "
              "supports_multiple_windows version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
               "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
               "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
               "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window", "activity_name available_monitors current_monitor cursor_position get_all_windows "
                 "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
                 "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
                 "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
                 "scale_factor scene_identifier theme title"},
  };
  std::set<std::string> expected;
  for (const auto& [module, commands] : granted_lists) {
    std::istringstream words(commands);
    for (std::string command; words >> command;) expected.insert(std::string("plugin:") + module + "|" + command);
  }
  // Guards against a misspelled or repeated word in the list before the comparison below.
  ASSERT_EQ(expected.size(), 92u);
  EXPECT_EQ(keys_of(granted().allowed_commands), expected);
}

// An independent derivation: expanding core:default through the catalogue must give exactly the
// resolved keys.
TEST(AclGrantedTest, IsTheExpansionOfTheCoreDefaultSet) {
  std::set<std::string> expanded;
  expand(permission_catalogue(), "core:default", expanded);
  EXPECT_EQ(keys_of(granted().allowed_commands), expanded);
}

// Mutating commands, the log module (which core's default set does not reach), and the channel
// fetch key must all be absent, while the read-only commands shown below are present.
TEST(AclGrantedTest, LeavesUngrantedCommandsOut) {
  ResolvedAcl acl = granted();
  for (const char* key : {"plugin:window|maximize", "plugin:window|set_title", "plugin:window|start_dragging",
                          "plugin:window|close", "plugin:webview|print", "plugin:app|app_hide", "plugin:log|log",
                          "plugin:__NUVEL_CHANNEL__|fetch"})
    EXPECT_FALSE(acl.allowed_commands.contains(key)) << key;
  EXPECT_TRUE(acl.allowed_commands.contains("plugin:window|is_maximized"));
  EXPECT_TRUE(acl.allowed_commands.contains("plugin:app|nuvel_version"));
}

// The authority built at start-up holds all 11 manifests and the same 92 keys, and begins with an
// empty command scope cache.
TEST(AclGrantedTest, StartUpContextCarriesTheAuthority) {
  auto context = generate_context("https://app.virlo.test/");
  ASSERT_TRUE(context.ok());
  const RuntimeAuthority& authority = context->runtime_authority;
  EXPECT_EQ(authority.manifests().size(), 11u);
  EXPECT_EQ(authority.allowed_commands().size(), 92u);
  EXPECT_TRUE(authority.denied_commands().empty());
  EXPECT_FALSE(authority.has_app_acl());
  EXPECT_TRUE(authority.scope_manager().command_cache.empty());
}

}  // namespace
}  // namespace nuvel::acl
