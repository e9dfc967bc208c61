/*
 * Checks the rules applied while the shell's windows are set up: which features a panel address
 * switches on, what is put in front of the injected scripts, and which permission requests are
 * granted. The permission tests work in two steps: permission_host reduces the start address to a
 * host, and permission_allowed compares each requesting page with it.
 */
#include "src/core/setup_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "src/config/titles.h"

namespace yarvo::core {
namespace {

// The whole address is searched, query included, so "terminal?x=/app/system-monitor" switches on
// both features.
TEST(PanelStates, PlainCaseSensitiveSubstringsOfThePanelAddress) {
  struct Case {
    const char* panel;
    bool system_monitor;
    bool terminal;
  };
  const Case cases[] = {
      {"https://app.yarvo.example/app/simulation?standalone=1&sv=1", false, false},
      {"https://app.yarvo.example/app/system-monitor?standalone=1", true, false},
      {"https://app.yarvo.example/app/terminal?standalone=1", false, true},
      {"https://app.yarvo.example/app/terminal?x=/app/system-monitor", true, true},
      {"https://app.yarvo.example/APP/Terminal", false, false},
      {"https://app.yarvo.example/app/system", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(panel_has_system_monitor(c.panel), c.system_monitor) << c.panel;
    EXPECT_EQ(panel_has_terminal(c.panel), c.terminal) << c.panel;
  }
}

TEST(InitScripts, ValuesAreLiteralsInFrontOfTheUnchangedScripts) {
  EXPECT_EQ(splash_init_script("fa"), R"(window.__YV_LANG="fa";)");
  EXPECT_EQ(splash_init_script(""), R"(window.__YV_LANG="";)");

  // The quote and backslash in the address come out escaped, so the value cannot end its string
  // early. The assignments stand before BRIDGE() so that the script finds them already set when it
  // runs.
  EXPECT_EQ(main_bridge_init_script(R"(https://h/a"b\c)", "en", "BRIDGE();"),
            "window.__YV_PANEL_URL=\"https://h/a\\\"b\\\\c\";\n"
            "window.__YV_BOOT_LANG=\"en\";\n"
            "window.__YV_SHELL_GATE=true;\n"
            "BRIDGE();");

  // The Persian title's zero-width non-joiner and kasra travel as escapes.
  const std::string wall = main_wall_init_script(config::kPersianShellTitle, "WALL();");
  EXPECT_EQ(wall.rfind("window.__YV_GATE_TITLE=\"", 0), 0u);
  EXPECT_NE(wall.find("\\u{200c}"), std::string::npos);
  EXPECT_NE(wall.find("\\u{650}"), std::string::npos);
  // The last ten bytes are the closing quote, semicolon and newline (3) plus "WALL();" (7), which
  // shows that the script follows unaltered.
  EXPECT_EQ(wall.substr(wall.size() - 10), "\";\nWALL();");
}

TEST(Permissions, OnlyLocationAndCameraOrMicrophoneOnTheStartHost) {
  // The host comes back in lower case and without port 8443, the form that the page hosts below
  // are matched against.
  const auto host = permission_host("https://App.Yarvo.Example:8443/app/simulation");
  ASSERT_EQ(host, std::optional<std::string>("app.yarvo.example"));
  struct Case {
    PermissionKind kind;
    std::optional<std::string> page;
    bool allowed;
  };
  // A request passes only if both the kind and the host fit. A subdomain is a different host, and
  // a page with no address or no readable host is refused.
  const Case cases[] = {
      {PermissionKind::Geolocation, "https://app.yarvo.example/app/simulation", true},
      {PermissionKind::UserMedia, "https://app.yarvo.example/other", true},
      // Judged by host alone: another port or plain http on the same host.
      {PermissionKind::UserMedia, "http://app.yarvo.example:81/", true},
      {PermissionKind::DisplayCapture, "https://app.yarvo.example/app/simulation", false},
      {PermissionKind::Other, "https://app.yarvo.example/app/simulation", false},
      {PermissionKind::Geolocation, "https://sub.app.yarvo.example/", false},
      {PermissionKind::Geolocation, "https://elsewhere.example/", false},
      {PermissionKind::Geolocation, "yarvo://localhost/index.html", false},
      {PermissionKind::Geolocation, "not an address", false},
      {PermissionKind::Geolocation, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permission_allowed(c.kind, c.page, host), c.allowed) << c.page.value_or("<none>");
  }
  // With no start host nothing can match, so even a kind and page that pass in the table are
  // refused.
  EXPECT_FALSE(permission_allowed(PermissionKind::Geolocation, "https://app.yarvo.example/", std::nullopt));
}

TEST(Permissions, TheHostComesOnlyFromAnHttpStartAddress) {
  EXPECT_EQ(permission_host("HTTPS://app.yarvo.example/x"), std::optional<std::string>("app.yarvo.example"));
  EXPECT_EQ(permission_host("index.html"), std::nullopt);
  EXPECT_EQ(permission_host("http"), std::nullopt);
  // The scheme alone is not enough: without a host there is nothing to compare pages with.
  EXPECT_EQ(permission_host("https://"), std::nullopt);
  EXPECT_TRUE(begins_with_http("HtTp://x"));
  EXPECT_FALSE(begins_with_http("htt"));
  // The prefix test ignores letter case but does not skip leading blanks.
  EXPECT_FALSE(begins_with_http(" http://x"));
}

}  // namespace
}  // namespace yarvo::core
