#include "src/config/access.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "src/config/command_table.h"
#include "src/config/permissions.h"
#include "support/url.h"

namespace yarvo::config {
namespace {

// The team's default hosts, given explicitly so the answers do not depend on
// the settings of the build.
const AccessOrigins kOrigins{"app.yarvo.example", "cdn.yarvo.example", "yarvo.example"};

class AccessCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Result<shell::AccessTable> built = build_access_table(kOrigins);
    ASSERT_TRUE(built) << built.error();
    table_ = new shell::AccessTable(std::move(built).value());
  }
  static void TearDownTestSuite() { delete table_; }

  // `page` is "local" for a page of our asset scheme, else its address.
  static std::optional<std::string> check(std::string_view key, std::string_view window,
                                          std::string_view page, std::string_view webview = "") {
    std::optional<Url> url;
    shell::CallSite call{key, window, webview.empty() ? window : webview, page == "local", nullptr};
    if (page != "local") {
      url = parse_url(page);
      if (!url) ADD_FAILURE() << "test address does not parse: " << page;
      call.page = url ? &*url : nullptr;
    }
    return shell::check_access(*table_, call);
  }

  static shell::AccessTable* table_;
};
shell::AccessTable* AccessCheck::table_ = nullptr;

struct Case {
  const char* key;
  const char* window;
  const char* page;
  bool admitted;
};

void expect_cases(const std::vector<Case>& cases,
                  const std::function<std::optional<std::string>(const Case&)>& run) {
  for (const Case& c : cases) {
    const std::optional<std::string> refusal = run(c);
    EXPECT_EQ(!refusal.has_value(), c.admitted) << c.key << " from " << c.window << " on " << c.page;
    if (refusal) {
      EXPECT_EQ(*refusal, "Command " + std::string(c.key) + " not allowed by ACL");
    }
  }
}

TEST_F(AccessCheck, StandardGrantByPageAddress) {
  expect_cases(
      {
          {"tts_available", "main", "local", true},
          {"tts_available", "main", "https://app.yarvo.example/", true},
          {"tts_available", "main", "https://app.yarvo.example/app/simulation?standalone=1&sv=1#top", true},
          {"tts_available", "main", "https://APP.Yarvo.EXAMPLE/x", true},
          {"tts_available", "main", "https://app.yarvo.example:443/x", true},
          {"tts_available", "main", "https://cdn.yarvo.example/any/path?q", true},
          {"tts_available", "main", "https://a.b.yarvo.example/", true},
          {"tts_available", "main", "https://user:pw@app.yarvo.example/", true},
          // Other ports, schemes and hosts.
          {"tts_available", "main", "https://app.yarvo.example:8443/", false},
          {"tts_available", "main", "http://app.yarvo.example/", false},
          {"tts_available", "main", "wss://app.yarvo.example/", false},
          {"tts_available", "main", "https://yarvo.example/", false},
          {"tts_available", "main", "https://app.yarvo.example./", false},
          {"tts_available", "main", "https://yarvo.example./", false},
          {"tts_available", "main", "https://evilyarvo.example/", false},
          {"tts_available", "main", "https://app.yarvo.example.evil.example/", false},
          {"tts_available", "main", "https://example.org/app.yarvo.example", false},
          // Userinfo and fragment tricks that only look like the service host.
          {"tts_available", "main", "https://app.yarvo.example@evil.example/", false},
          {"tts_available", "main", "https://app.yarvo.example:443@evil.example/", false},
          {"tts_available", "main", "https://evil.example#@app.yarvo.example", false},
          {"tts_available", "main", "https://evil.example\\@app.yarvo.example/", false},
          {"tts_available", "main", "https://evil.example?.yarvo.example", false},
      },
      [](const Case& c) { return check(c.key, c.window, c.page); });
}

TEST_F(AccessCheck, WindowLabels) {
  expect_cases(
      {
          {"tts_available", "main", "https://app.yarvo.example/", true},
          {"tts_available", "yarvo-battle-", "https://app.yarvo.example/", true},
          {"tts_available", "yarvo-battle-7", "https://cdn.yarvo.example/", true},
          {"tts_available", "private-1", "https://x.yarvo.example/", true},
          {"tts_available", "private-", "local", true},
          {"tts_available", "Main", "https://app.yarvo.example/", false},
          {"tts_available", "main ", "https://app.yarvo.example/", false},
          {"tts_available", "yarvo-battle", "https://app.yarvo.example/", false},
          {"tts_available", "yarvo-game", "https://app.yarvo.example/", false},
          {"tts_available", "splash", "local", false},
          {"tts_available", "xmain", "local", false},
          {"tts_available", "", "local", false},
      },
      [](const Case& c) { return check(c.key, c.window, c.page); });
  // Only the window's label counts: no entry names web-view labels.
  EXPECT_TRUE(check("tts_available", "splash", "local", "main").has_value());
}

TEST_F(AccessCheck, GameKeysOnlyFromTheServiceHostInMainAndBattleWindows) {
  expect_cases(
      {
          {"yarvo_game_launch", "main", "https://app.yarvo.example/app/simulation", true},
          {"yarvo_game_status", "yarvo-battle-1", "https://app.yarvo.example/", true},
          {"yarvo_game_install", "yarvo-battle-", "https://app.yarvo.example/", true},
          {"yarvo_game_launch", "main", "https://cdn.yarvo.example/", false},
          {"yarvo_game_launch", "main", "https://other.yarvo.example/", false},
          {"yarvo_game_launch", "main", "local", false},
          {"yarvo_game_launch", "private-1", "https://app.yarvo.example/", false},
          {"yarvo_game_detect", "splash", "https://app.yarvo.example/", false},
          {"yarvo_game_control", "main", "http://app.yarvo.example/", false},
      },
      [](const Case& c) { return check(c.key, c.window, c.page); });
}

TEST_F(AccessCheck, UngrantedAndUnknownKeysAreRefusedEverywhere) {
  for (const char* key :
       {"status", "opt_clean", "av_scan", "opt_startup", "TTS_AVAILABLE", "tts_available ", "no_such_command",
        "plugin:window|set_title", "plugin:webview|create_webview_window", "plugin:app|app_hide",
        "plugin:nothing|at_all", "plugin:window|Title"}) {
    for (const char* page : {"local", "https://app.yarvo.example/"}) {
      const std::optional<std::string> refusal = check(key, "main", page);
      ASSERT_TRUE(refusal) << key << " on " << page;
      EXPECT_EQ(*refusal, "Command " + std::string(key) + " not allowed by ACL");
    }
  }
}

TEST_F(AccessCheck, PlatformCommandsShareTheStandardGrant) {
  expect_cases(
      {
          {"plugin:event|listen", "main", "https://app.yarvo.example/any?x#y", true},
          {"plugin:window|title", "yarvo-battle-2", "https://z.yarvo.example/", true},
          {"plugin:window|title", "yarvo-battle-", "local", true},
          {"plugin:tray|new", "main", "https://app.yarvo.example/", true},
          {"plugin:window|internal_toggle_maximize", "private-x", "local", true},
          {"plugin:window|title", "yarvo-battle", "local", false},
          {"plugin:window|title", "Main", "local", false},
          {"plugin:event|emit", "splash", "local", false},
          {"plugin:event|emit", "main", "https://yarvo.example/", false},
          {"plugin:event|emit", "main", "http://app.yarvo.example/", false},
          {"plugin:event|emit", "main", "https://example.org/", false},
      },
      [](const Case& c) { return check(c.key, c.window, c.page); });
}

TEST_F(AccessCheck, WhichWindowsMayCallEveryShellKey) {
  // A battle window may call all 61 shell keys; a private window all but the
  // five game keys; the splash window none, though its page is local.
  int battle = 0, private_window = 0, splash = 0;
  for (const CommandSpec& c : kCommands) {
    battle += !check(c.name, "yarvo-battle-1", "https://app.yarvo.example/").has_value();
    private_window += !check(c.name, "private-1", "https://app.yarvo.example/").has_value();
    splash += !check(c.name, "splash", "local").has_value();
  }
  EXPECT_EQ(battle, 61);
  EXPECT_EQ(private_window, 56);
  EXPECT_EQ(splash, 0);
}

TEST(AccessTable, KeysAndEntriesHoldTogetherWithTheCommandTable) {
  Result<shell::AccessTable> table = build_access_table(kOrigins);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->allowed.size(), 153u);
  EXPECT_TRUE(table->denied.empty());
  EXPECT_TRUE(table->has_app_manifest);

  const PermissionManifest manifest = build_app_manifest();
  std::set<std::string> shell_keys, platform_keys;
  for (const auto& [key, entries] : table->allowed) {
    (key.starts_with("plugin:") ? platform_keys : shell_keys).insert(key);
    for (const shell::AccessEntry& entry : entries) {
      EXPECT_FALSE(entry.scope_ref);
      EXPECT_TRUE(entry.webview_patterns.empty());
    }
  }
  EXPECT_EQ(shell_keys.size(), 61u);
  EXPECT_EQ(platform_keys.size(), 92u);

  // Every shell key is a granted command with an allow permission, and the
  // router knows all of them but the three in-app browser names.
  int routed = 0;
  for (const std::string& key : shell_keys) {
    const CommandSpec* command = find_command(key);
    ASSERT_NE(command, nullptr) << key;
    EXPECT_NE(command->grant, Grant::None);
    EXPECT_TRUE(manifest.permissions.contains(permission_identifier(true, key))) << key;
    routed += command->routed;
  }
  EXPECT_EQ(routed, 58);

  const auto sources = [](const shell::AccessEntry& entry) {
    std::vector<std::string> windows;
    for (const auto& p : entry.window_patterns) windows.push_back(p.source());
    return std::pair{entry.remote ? entry.remote->source() : std::string("local"), windows};
  };
  const std::vector<std::string> standard_windows{"main", "yarvo-battle-*", "private-*"};
  const auto& standard = table->allowed.at("plugin:path|join");
  ASSERT_EQ(standard.size(), 4u);
  EXPECT_EQ(sources(standard[0]), std::pair(std::string("local"), standard_windows));
  EXPECT_EQ(sources(standard[1]), std::pair(std::string("https://app.yarvo.example"), standard_windows));
  EXPECT_EQ(sources(standard[2]), std::pair(std::string("https://cdn.yarvo.example"), standard_windows));
  EXPECT_EQ(sources(standard[3]), std::pair(std::string("https://*.yarvo.example"), standard_windows));
  EXPECT_EQ(table->allowed.at("fm_copy").size(), 4u);
  const auto& game = table->allowed.at("yarvo_game_launch");
  ASSERT_EQ(game.size(), 1u);
  EXPECT_EQ(sources(game[0]), std::pair(std::string("https://app.yarvo.example"),
                                        std::vector<std::string>{"main", "yarvo-battle-*"}));
}

TEST(AccessTable, AHostThatIsNoPatternFailsTheBuild) {
  Result<shell::AccessTable> table =
      build_access_table({"app.yarvo.example:x", "cdn.yarvo.example", "yarvo.example"});
  ASSERT_FALSE(table);
  EXPECT_TRUE(table.error().starts_with("access table: page pattern \"https://app.yarvo.example:x\": "))
      << table.error();
}

}  // namespace
}  // namespace yarvo::config
