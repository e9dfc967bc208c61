#include "src/config/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "src/config/permissions.h"
#include "tests/support/environment.h"

namespace yarvo::config {
namespace {

std::set<std::string> names_where(bool (*keep)(const CommandSpec&)) {
  std::set<std::string> names;
  for (const CommandSpec& c : kCommands) {
    if (keep(c)) names.emplace(c.name);
  }
  return names;
}

TEST(CommandTable, RouterAndGrantsCoverTheExpectedNames) {
  EXPECT_EQ(kCommands.size(), 89u);
  EXPECT_EQ(names_where([](const CommandSpec& c) { return c.routed; }).size(), 86u);
  EXPECT_EQ(kRoutedCommandCount, 86u);
  EXPECT_EQ(names_where([](const CommandSpec& c) { return c.routed && c.grant != Grant::None; }).size(), 58u);
  EXPECT_EQ(names_where([](const CommandSpec& c) { return !c.routed; }),
            (std::set<std::string>{"zelk_devtools", "zelk_private_window", "zelk_set_options"}));
  for (const CommandSpec& c : kCommands) {
    if (!c.routed) {
      EXPECT_EQ(c.grant, Grant::Standard) << c.name;
    }
  }

  // Ungranted: exactly the security suite and the optimizer.
  std::map<std::string, int> ungranted_by_family;
  for (const CommandSpec& c : kCommands) {
    if (c.grant == Grant::None) ++ungranted_by_family[std::string(c.family)];
  }
  EXPECT_EQ(ungranted_by_family, (std::map<std::string, int>{{"pc_optimizer", 5}, {"security_suite", 23}}));

  EXPECT_EQ(names_where([](const CommandSpec& c) { return c.grant == Grant::Game; }),
            (std::set<std::string>{"yarvo_game_control", "yarvo_game_detect", "yarvo_game_install",
                                   "yarvo_game_launch", "yarvo_game_status"}));
}

// A row's family is the one name of the code that serves it: its folder and
// its router bind file. The names no family serves say so.
TEST(CommandTable, EachRoutedRowsFamilyIsAFolderWithItsBindFile) {
  const std::filesystem::path source = testing::source_dir();
  for (const CommandSpec& c : kCommands) {
    const std::string family(c.family);
    if (!c.routed) {
      EXPECT_EQ(family, "unrouted") << c.name;
      continue;
    }
    EXPECT_TRUE(std::filesystem::is_directory(source / "src" / family)) << c.name << ": " << family;
    EXPECT_TRUE(std::filesystem::is_regular_file(source / "src/router" / ("bind_" + family + ".cpp")))
        << c.name << ": " << family;
  }
  EXPECT_FALSE(std::filesystem::exists(source / "src/unrouted"));
}

TEST(CommandTable, LookupIsExactAndCaseSensitive) {
  struct Case {
    std::string name;
    bool routed;
  };
  const Case cases[] = {
      {"tts_speak", true},
      {"tts_speak ", false},
      {"TTS_STOP", false},
      {"statu", false},
      {"status", true},
      {"", false},
      {"yarvo_signin_forget_here", true},
      {"yarvo_signin_forget_herex", false},
      {"zelk_devtools", false},
      {std::string("fm_list\0", 8), false},
  };
  for (const Case& c : cases) {
    const CommandSpec* found = find_routed_command(c.name);
    EXPECT_EQ(found != nullptr, c.routed) << '"' << c.name << '"';
    if (found) {
      EXPECT_EQ(found->name, c.name);
    }
  }
  ASSERT_NE(find_command("zelk_devtools"), nullptr);
  EXPECT_FALSE(find_command("zelk_devtools")->routed);
}

TEST(CommandTable, ArgumentsCarryKindsOptionalityAndDefaults) {
  const CommandSpec* pty_write = find_routed_command("pty_write");
  ASSERT_NE(pty_write, nullptr);
  ASSERT_EQ(pty_write->args.size(), 2u);
  EXPECT_EQ(pty_write->args[0].key, "id");
  EXPECT_EQ(pty_write->args[0].kind, ArgKind::U32);
  EXPECT_FALSE(pty_write->args[0].optional);
  EXPECT_EQ(pty_write->args[1].kind, ArgKind::Text);
  EXPECT_EQ(pty_write->state, StateId::Terminal);

  const CommandSpec* search = find_routed_command("fm_search");
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->args.size(), 3u);
  EXPECT_TRUE(search->args[2].optional);
  EXPECT_EQ(search->args[2].default_value, 500.0);

  const CommandSpec* speak = find_routed_command("tts_speak");
  ASSERT_NE(speak, nullptr);
  EXPECT_EQ(speak->args[2].kind, ArgKind::Float32);
  EXPECT_EQ(speak->args[2].default_value, 1.0);

  const CommandSpec* launch = find_routed_command("yarvo_game_launch");
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->args.size(), 12u);
  EXPECT_EQ(
      std::count_if(launch->args.begin(), launch->args.end(), [](const ArgSpec& a) { return a.optional; }),
      11);
  EXPECT_EQ(launch->runs, RunMode::Async);
  EXPECT_TRUE(launch->needs_window);

  EXPECT_EQ(find_routed_command("yarvo_signin_mint")->runs, RunMode::AsyncBlocking);
  EXPECT_EQ(find_routed_command("fw_set_rule")->args[2].kind, ArgKind::U16);
  EXPECT_EQ(find_routed_command("yarvo_update_begin")->args[1].kind, ArgKind::U64);
}

TEST(CommandTable, DownloadStatesAreNamedSlot) {
  EXPECT_EQ(state_spec(find_routed_command("yarvo_update_chunk")->state).field, "slot");
  EXPECT_EQ(state_spec(find_routed_command("yarvo_brevak_cancel")->state).field, "slot");
  EXPECT_EQ(state_spec(find_routed_command("sysmon_kill")->state).field, "state");
  EXPECT_EQ(find_routed_command("sysmon_services")->state, StateId::None);
}

TEST(AppManifest, OneAllowPerGrantedCommandAndDenyForAllButGames) {
  const PermissionManifest manifest = build_app_manifest();
  EXPECT_EQ(manifest.permissions.size(), 117u);
  EXPECT_FALSE(manifest.default_set);
  EXPECT_TRUE(manifest.named_sets.empty());
  EXPECT_EQ(manifest.permissions.begin()->first, "allow-fm-copy");
  EXPECT_EQ(manifest.permissions.rbegin()->first, "deny-zelk-set-options");  // plain byte order

  for (const CommandSpec& c : kCommands) {
    const auto allow = manifest.permissions.find(permission_identifier(true, c.name));
    const auto deny = manifest.permissions.find(permission_identifier(false, c.name));
    EXPECT_EQ(allow != manifest.permissions.end(), c.grant != Grant::None) << c.name;
    EXPECT_EQ(deny != manifest.permissions.end(), c.grant == Grant::Standard) << c.name;
    if (allow != manifest.permissions.end()) {
      EXPECT_EQ(allow->second.allow, std::vector<std::string>{std::string(c.name)});
      EXPECT_TRUE(allow->second.deny.empty());
    }
    if (deny != manifest.permissions.end()) {
      EXPECT_EQ(deny->second.deny, std::vector<std::string>{std::string(c.name)});
      EXPECT_TRUE(deny->second.allow.empty());
    }
  }
  // All allow identifiers sort before all deny identifiers.
  bool seen_deny = false;
  for (const auto& [identifier, permission] : manifest.permissions) {
    seen_deny = seen_deny || identifier.starts_with("deny-");
    EXPECT_EQ(identifier.starts_with("allow-"), !seen_deny) << identifier;
    EXPECT_FALSE(permission.description || permission.allowed_scopes || permission.denied_scopes ||
                 permission.platforms || permission.version);
  }
}

TEST(AppManifest, IdentifiersReplaceEveryUnderscore) {
  EXPECT_EQ(permission_identifier(true, "yarvo_signin_forget_here"), "allow-yarvo-signin-forget-here");
  EXPECT_EQ(permission_identifier(false, "yarvo_signin_forget_here"), "deny-yarvo-signin-forget-here");
  EXPECT_EQ(permission_identifier(true, "fm_new_file"), "allow-fm-new-file");
  EXPECT_EQ(permission_identifier(false, "status"), "deny-status");
}

TEST(PlatformManifests, PermissionCountsAndDefaultSets) {
  const ManifestTable table = build_manifest_table();
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : table) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window"}));
  const std::map<std::string, std::size_t> counts{
      {"core:app", 30},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},   {"core:path", 16},
      {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36}, {"core:window", 156}};
  std::size_t open = 0;
  for (const auto& [key, expected] : counts) {
    const PermissionManifest& manifest = table.at(key);
    EXPECT_EQ(manifest.permissions.size(), expected) << key;
    ASSERT_TRUE(manifest.default_set) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    for (const std::string& id : manifest.default_set->permissions) {
      EXPECT_TRUE(id.starts_with("allow-")) << id;
      EXPECT_TRUE(manifest.permissions.contains(id)) << id;
    }
    open += manifest.default_set->permissions.size();
  }
  EXPECT_EQ(open, 92u);
  EXPECT_EQ(table.at("core:app").default_set->permissions[2], "allow-window-shell-version");
  EXPECT_EQ(table.at("core:window").default_set->permissions.back(), "allow-internal-toggle-maximize");

  const PermissionManifest& core = table.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

}  // namespace
}  // namespace yarvo::config
