// The main road of a user, on the production binary under the X server,
// from a fresh profile against the service stand-in: the splash, the sign-in
// wall, a login typed on the keyboard, the gate, the panel, the shared
// sign-in record in the keyring, a second instance signed in by ticket
// hand-off, a game installed and launched, and a sign-out in one instance
// that raises the wall in the other.
//
// The stand-in acts the service: the session cookie that the login and the
// hand-off set is what the entitlements question answers "signed in" to.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "game-client/src/install/sha256.h"
#include "src/config/build_settings.h"
#include "support/json.h"
#include "support/spawn.h"
#include "tests/e2e/mainroad/desktop.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_reports.h"
#include "tests/fakes/private_keyring.h"
#include "tests/fakes/profile.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/waiting.h"

namespace yarvo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using yarvo::testing::eventually;

const std::string kPanel(config::kPanelAddress);
const std::string kLoginToken = "login-access-0123456789abcdef";
const std::string kTicket = "ticket-0123456789abcdef";
const std::string kFirstRefresh = "refresh-first-0123456789abcdef";
const std::string kSecondRefresh = "refresh-second-0123456789abcdef";

// The panel address of one instance; the tag tells the stand-in's log which
// instance asked.
std::string instance_address(const std::string& tag) { return kPanel + "&inst=" + tag; }

std::string path_of(const std::string& address) {
  const auto scheme = address.find("://");
  return address.substr(address.find('/', scheme + 3));
}

std::string percent_encoded(const std::string& text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  game::Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

// The panel page. It reports to the stand-in (/report/<instance>-<name>) once
// it is shown as itself, and answers keys as the panel's buttons would: i
// installs the game, l launches it, o opens a second window, s signs out.
std::string panel_page() {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>panel</title>
<style>body{margin:0;background:#f4efe1;font:28px sans-serif}h1{margin:0;padding:40px;background:#1f6f4a;color:#fff}
p{padding:40px}</style></head>
<body><h1 id="panel">Simulation panel</h1><p id="what">ready</p><script>
const inst = new URLSearchParams(location.search).get('inst') || 'panel';
const report = (name, value) => fetch('/report/' + inst + '-' + name,
  {method: 'POST', body: JSON.stringify(value === undefined ? null : value)}).catch(() => {});
const api = window.__YV_IPC;
const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
let shown = false;
const watch = setInterval(() => {
  if (!document.getElementById('panel')) return clearInterval(watch);  // the wall took the document
  if (!shown && document.visibilityState === 'visible') { shown = true; report('panel', location.search); }
}, 50);
const actions = {
  i: async () => {
    const events = [];
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    await api.listen('yarvo-game-progress', (event) => {
      events.push(event.payload);
      if (event.payload && ['done', 'error', 'cancelled'].includes(event.payload.state)) finish();
    });
    const started = await settle(api.invoke('yarvo_game_install',
      {manifestUrl: location.origin + '/downloads/v1/manifest.json', pack: 'base'}));
    if (started.ok) await finished;
    report('install', {started, events});
  },
  l: async () => report('launch', await settle(api.invoke('yarvo_game_launch', {preset: 'medium'}))),
  o: async () => report('open', await settle(api.invoke('yarvo_open_app_window',
    {url: location.origin + location.pathname + '?standalone=1&sv=' +
          new URLSearchParams(location.search).get('sv') + '&inst=b'}))),
  s: async () => report('signout', (await fetch('/api/auth/logout', {method: 'POST', credentials: 'include'})).status),
};
document.addEventListener('keydown', (event) => {
  const action = actions[event.key];
  if (!action || event.repeat) return;
  document.getElementById('what').textContent = 'key ' + event.key;
  action().catch((error) => report('failed', String(error)));
});
</script></body></html>)";
}

const std::string kGameScript =
    "#!/bin/sh\n"
    "# The game: leaves its arguments where the test looks, then ends.\n"
    "printf '%s\\n' \"$@\" > \"$HOME/game-ran.tmp\" && mv \"$HOME/game-ran.tmp\" \"$HOME/game-ran.txt\"\n";

std::string world_bytes() {
  std::string bytes(3 << 20, '\0');
  std::uint32_t x = 7;
  for (char& byte : bytes) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<char>(x >> 24);
  }
  return bytes;
}

Json json_answer(int status, const std::string& path, const std::string& method, const Json& body) {
  return {{"method", method},
          {"path", path},
          {"status", status},
          {"headers", {{"Content-Type", "application/json"}}},
          {"body", body.dump()}};
}

Json service_routes(const std::string& world_sha) {
  const std::string session_cookie = "yv_session=";
  Json routes = Json::array();
  routes.push_back(
      {{"method", "GET"},
       {"path", "/app/simulation*"},
       {"headers", {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}},
       {"body", panel_page()}});
  Json signed_in = json_answer(200, "/api/entitlements/me", "GET", {{"user", {{"id", "u-1"}}}});
  signed_in["if_header"] = {{"cookie", session_cookie + "s-"}};
  routes.push_back(signed_in);
  routes.push_back(json_answer(401, "/api/entitlements/me", "GET", {{"user", nullptr}}));
  Json login = json_answer(200, "/api/auth/login", "POST", {{"token", kLoginToken}});
  login["set_cookie"] = session_cookie + "s-login; Path=/; Secure; HttpOnly";
  routes.push_back(login);
  routes.push_back(json_answer(200, "/api/sso/ticket", "POST", {{"ticket", kTicket}}));
  routes.push_back(json_answer(
      200, "/api/sso/client-session", "POST",
      {{"user", {{"id", "u-1"}}}, {"token", "session-access-0123456789"}, {"refreshToken", kFirstRefresh}}));
  routes.push_back(json_answer(200, "/api/auth/refresh", "POST",
                               {{"token", "renewed-access-0123456789"}, {"refreshToken", kSecondRefresh}}));
  // The service's ticket login: a session cookie, then on to the page.
  const std::string second = instance_address("b");
  routes.push_back(
      {{"method", "GET"},
       {"path", "/api/sso/session?ticket=" + kTicket + "&next=" + percent_encoded(path_of(second))},
       {"status", 302},
       {"headers", {{"Location", path_of(second)}}},
       {"set_cookie", session_cookie + "s-handoff; Path=/; Secure; HttpOnly"}});
  Json logout = json_answer(200, "/api/auth/logout", "POST", Json::object());
  logout["set_cookie"] = session_cookie + "; Path=/; Max-Age=0";
  routes.push_back(logout);

  const Json manifest = {{"schema", 1},
                         {"product", "yarvo-battle"},
                         {"version", "1.0.0"},
                         {"executable", {{"linux", "bin/game"}}},
                         {"packs",
                          {{"base",
                            {{"files", Json::array({{{"path", "bin/game"},
                                                     {"size", kGameScript.size()},
                                                     {"sha256", sha256_hex(kGameScript)},
                                                     {"exec", true},
                                                     {"url", "/downloads/v1/game.sh"}},
                                                    {{"path", "data/world.pak"},
                                                     {"size", 3 << 20},
                                                     {"sha256", world_sha},
                                                     {"url", "/downloads/v1/world.pak"}}})}}}}}};
  routes.push_back(json_answer(200, "/downloads/v1/manifest.json", "GET", manifest));
  routes.push_back({{"method", "GET"}, {"path", "/downloads/v1/game.sh"}, {"body", kGameScript}});
  routes.push_back({{"method", "GET"},
                    {"path", "/downloads/v1/world.pak"},
                    {"headers", {{"Content-Type", "application/octet-stream"}}},
                    {"body_file", "world.pak"}});
  routes.push_back({{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}});
  return routes;
}

std::vector<fakes::LoggedRequest> requests_to(const std::vector<fakes::LoggedRequest>& requests,
                                              const std::string& method, const std::string& path,
                                              std::size_t from = 0) {
  std::vector<fakes::LoggedRequest> found;
  for (std::size_t i = from; i < requests.size(); ++i)
    if (requests[i].method == method && requests[i].path == path) found.push_back(requests[i]);
  return found;
}

bool is_splash(const desktop::Window& w) { return w.width == 640 && w.height == 400; }
bool is_main(const desktop::Window& w) { return w.width >= 900 && w.height >= 600; }

void note_artifact(const desktop::Screenshot& shot) {
  std::cout << "artifact: " << shot.path.string() << std::endl;
  EXPECT_TRUE(shot.painted) << shot.path << " shows one colour only";
}

TEST(MainRoad, SignInShareInstallLaunchAndSignOutEverywhere) {
  YARVO_REQUIRE_NETNS();
  YARVO_REQUIRE_DISPLAY();
  auto display = desktop::PrivateDisplay::start();
  ASSERT_TRUE(display.ok()) << display.error();
  setenv("DISPLAY", (*display)->name().c_str(), 1);

  const auto profile = fakes::Profile::make("mainroad-profile");
  auto keyring = fakes::PrivateKeyring::start(profile.root);
  ASSERT_TRUE(keyring.ok()) << keyring.error();

  const std::string world = world_bytes();
  auto service = fakes::FakeService::start(service_routes(sha256_hex(world)));
  ASSERT_TRUE(service.ok()) << service.error();
  auto& fake = **service;
  fake.standin().write_body_file("world.pak", world);
  const auto requests = [&] { return fake.standin().requests(); };

  auto set = profile.variables();
  set.push_back((*keyring)->variable());
  // The second instance is in the first one's group and ends with it.
  fakes::RunningProgram first(fake, {YARVO_SHELL_BINARY, instance_address("a")}, set);
  ASSERT_TRUE(first.error().empty()) << first.error();
  const auto diagnostics = [&] {
    std::string text = first.stderr_text() + "\n--- requests ---\n";
    for (const auto& request : requests())
      text += request.method + " " + request.path + " (referer " + request.header("referer") +
              ") auth=" + request.header("authorization") + " cookie=" + request.header("cookie") + "\n";
    return text;
  };

  // Start and splash: the splash is up while the main window is still hidden.
  auto splash = desktop::wait_for_window(first.pid(), is_splash, 30s);
  ASSERT_TRUE(splash) << diagnostics();
  for (const auto& window : desktop::visible_windows(first.pid()))
    EXPECT_FALSE(is_main(window)) << "the main window came up before the gate";
  note_artifact(desktop::screenshot(*splash, "splash", 5s));
  EXPECT_TRUE(first.wait_for_stderr("[yarvo-signin] start: own sign-in (no-record)", 5s)) << diagnostics();

  // The sign-in wall: the question finds no session, the window comes up
  // with the form.
  auto main_window = desktop::wait_for_window(first.pid(), is_main, 40s);
  ASSERT_TRUE(main_window) << diagnostics();
  const auto questions = requests_to(requests(), "GET", "/api/entitlements/me");
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.front().header("cookie").find("yv_session=s-"), std::string::npos);
  note_artifact(desktop::screenshot(*main_window, "wall", 10s));

  // Login, as a person types it.
  desktop::focus(*main_window);
  desktop::press_key("Tab");
  desktop::type_text("ada@example.org");
  desktop::press_key("Tab");
  desktop::type_text("correct horse");
  desktop::press_key("Return");
  ASSERT_TRUE(eventually([&] { return !requests_to(requests(), "POST", "/api/auth/login").empty(); }, 20s))
      << diagnostics();
  const auto login = requests_to(requests(), "POST", "/api/auth/login").front();
  EXPECT_EQ(Json::parse(login.body), Json({{"email", "ada@example.org"}, {"password", "correct horse"}}));

  // The fresh sign-in is minted into the shared record: the login's token
  // buys a ticket, the ticket a session of the desktop client.
  ASSERT_TRUE(first.wait_for_stderr("[yarvo-signin] mint: shared record written", 30s)) << diagnostics();
  const auto tickets = requests_to(requests(), "POST", "/api/sso/ticket");
  ASSERT_FALSE(tickets.empty());
  EXPECT_EQ(tickets.front().header("authorization"), "Bearer " + kLoginToken);
  EXPECT_EQ(Json::parse(tickets.front().body), Json({{"panel", "zelk-desktop"}}));
  const auto sessions = requests_to(requests(), "POST", "/api/sso/client-session");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(Json::parse(sessions.front().body), Json({{"ticket", kTicket}}));

  const std::map<std::string, std::string> entry = {
      {"service", "example.yarvo.desktop.signin"}, {"username", "shared"}, {"target", "default"}};
  auto record = (*keyring)->lookup(entry);
  ASSERT_TRUE(record) << "no shared record in the keyring";
  const Json stored = Json::parse(*record);
  EXPECT_EQ(stored["v"], 1);
  EXPECT_EQ(stored["user_id"], "u-1");
  EXPECT_EQ(stored["refresh_token"], kFirstRefresh);
  EXPECT_THAT(*record, ::testing::StartsWith(R"({"v":1,"user_id":"u-1","refresh_token":")"));

  // The gate: the reloaded page is signed in and shown as the panel.
  ASSERT_TRUE(fakes::wait_for_report(fake.standin(), "a-panel", 30s)) << diagnostics();
  const auto signed_in_questions = requests_to(requests(), "GET", "/api/entitlements/me");
  ASSERT_GE(signed_in_questions.size(), 2u);
  EXPECT_EQ(signed_in_questions[1].header("authorization"), "Bearer " + kLoginToken)
      << "the wall keeps the login's token and offers it with the question";
  note_artifact(desktop::screenshot(*main_window, "panel", 10s));

  // A game from a manifest, with its progress events, then launched.
  desktop::focus(*main_window);
  desktop::press_key("i");
  auto install = fakes::wait_for_report(fake.standin(), "a-install", 60s);
  ASSERT_TRUE(install) << diagnostics();
  EXPECT_EQ((*install)["started"], Json({{"ok", true}, {"value", {{"started", true}}}})) << install->dump();
  const Json& events = (*install)["events"];
  ASSERT_TRUE(events.is_array() && !events.empty()) << install->dump();
  EXPECT_EQ(events.back()["state"], "done") << install->dump();
  EXPECT_EQ(events.back()["total"], kGameScript.size() + (3 << 20)) << install->dump();
  const auto game_dir = profile.home / ".local/share/yarvo/battle";
  EXPECT_TRUE(std::filesystem::exists(game_dir / "client/bin/game"));

  desktop::press_key("l");
  auto launch = fakes::wait_for_report(fake.standin(), "a-launch", 30s);
  ASSERT_TRUE(launch) << diagnostics();
  EXPECT_EQ((*launch)["ok"], true) << launch->dump();
  const auto ran = profile.home / "game-ran.txt";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ran); }, 20s)) << diagnostics();
  EXPECT_THAT(yarvo::testing::read_file(ran), HasSubstr("-YarvoPreset=medium"));

  // A second instance, started from the page, signs in by ticket hand-off:
  // the stored refresh token is renewed, a ticket is asked for, and the
  // service's ticket login leads to the panel.
  desktop::press_key("o");
  auto opened = fakes::wait_for_report(fake.standin(), "a-open", 20s);
  ASSERT_TRUE(opened) << diagnostics();
  EXPECT_EQ(*opened, Json({{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(first.wait_for_stderr("[yarvo-signin] start: shared session \xE2\x86\x92 ticket hand-off", 40s))
      << diagnostics();
  const auto refreshes = requests_to(requests(), "POST", "/api/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(Json::parse(refreshes.front().body), Json({{"refreshToken", kFirstRefresh}}));
  ASSERT_TRUE(fakes::wait_for_report(fake.standin(), "b-panel", 40s)) << diagnostics();
  EXPECT_TRUE(fakes::requested(requests(), "/api/sso/session?ticket=" + kTicket +
                                               "&next=" + percent_encoded(path_of(instance_address("b")))));
  record = (*keyring)->lookup(entry);
  ASSERT_TRUE(record);
  EXPECT_EQ(Json::parse(*record)["refresh_token"], kSecondRefresh);

  const auto seconds = desktop::children_running(first.pid(), YARVO_SHELL_BINARY);
  ASSERT_EQ(seconds.size(), 1u) << diagnostics();
  auto second_window = desktop::wait_for_window(seconds.front(), is_main, 20s);
  ASSERT_TRUE(second_window) << diagnostics();

  // Sign-out in the second instance; the first raises its wall.
  const std::size_t before_signout = requests().size();
  desktop::focus(*second_window);
  desktop::press_key("s");
  ASSERT_TRUE(first.wait_for_stderr("[yarvo-signin] forget: record removed", 20s)) << diagnostics();
  const auto native_logouts = requests_to(requests(), "POST", "/api/auth/logout", before_signout);
  ASSERT_EQ(native_logouts.size(), 2u) << diagnostics();  // the page's own, then the shell's
  EXPECT_EQ(native_logouts.back().body, R"({"everywhere":true,"refreshToken":")" + kSecondRefresh + "\"}");
  EXPECT_FALSE((*keyring)->lookup(entry)) << "the shared record outlived the sign-out";

  std::int64_t stamped = 0;
  for (const auto& folder : std::filesystem::directory_iterator(profile.runtime)) {
    std::ifstream marker(folder.path() / "signed-out-at");
    if (marker >> stamped) break;
  }
  ASSERT_GT(stamped, 0) << "no signed-out-at marker under " << profile.runtime;
  const auto noticed = first.wait_for_stderr("[yarvo-signin] signed out elsewhere", 10s);
  ASSERT_TRUE(noticed) << diagnostics();
  std::cout << "figure: the first instance noticed the sign-out after " << (*noticed - stamped) << " ms"
            << std::endl;
  // The watch looks every 1.5 s; the rest is this test reading lines.
  EXPECT_LE(*noticed - stamped, 1500 + 500);

  // The first instance, its cookies and stored token cleared, loads its own
  // address again and meets the wall.
  const auto first_again = "/api/entitlements/me";
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& question : requests_to(requests(), "GET", first_again, before_signout))
          if (question.header("referer").find("inst=a") != std::string::npos &&
              question.header("cookie").find("yv_session=s-") == std::string::npos &&
              question.header("authorization").empty())
            return true;
        return false;
      },
      20s))
      << diagnostics();
  note_artifact(desktop::screenshot(*main_window, "wall-after-signout", 10s));
  // The second instance reset itself to the panel address and met its wall
  // (it clears its own data first, so it may come after the first one).
  EXPECT_TRUE(eventually(
      [&] { return !requests_to(requests(), "GET", path_of(kPanel), before_signout).empty(); }, 20s))
      << diagnostics();
}

}  // namespace
}  // namespace yarvo
