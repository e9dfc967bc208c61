// The real shell under the X server, signed in against the service
// stand-in: the panel page installs a small game from a manifest on the
// service host (its files on a second host of the service), follows the
// progress events to the end, detects and launches it (a fake game that
// writes down what it got), watches the status until the game exits, and
// then, on a page off the panel path, is refused by the engine policy.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game-client/src/install/sha256.h"
#include "support/json.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_reports.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using yarvo::testing::read_file;

// The ticket the page hands to the game; the shell itself runs with another
// one, which neither the game nor the prelaunch program may see.
constexpr const char* kTicket = "e2e-Ticket.123~abc";
constexpr const char* kShellOwnTicket = "the-shell-own-ticket";

// The panel page. Each step is reported to the stand-in as POST
// /report/<name>; the page leaves for a page off the panel path at the end.
constexpr const char* kPanelScript = R"(
const report = (name, value) =>
  fetch('/report/' + name, {method: 'POST', body: JSON.stringify(value === undefined ? null : value)})
    .catch(() => {});
const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
(async () => {
  const api = window.__YV_IPC;
  if (!api) return report('failed', 'no page api');
  // The gate opens once the sign-in wall has heard from the service; until
  // then the game commands refuse.
  const refusals = [];
  let status;
  for (let i = 0; i < 300; i++) {
    status = await settle(api.invoke('yarvo_game_status', {}));
    if (status.ok) break;
    if (!refusals.includes(status.error)) refusals.push(status.error);
    await sleep(50);
  }
  report('first-status', {status, refusals});
  const states = [];
  let ended;
  const end = new Promise((resolve) => { ended = resolve; });
  await api.listen('yarvo-game-progress', (event) => {
    states.push(event.payload.state);
    if (['done', 'error', 'cancelled'].includes(event.payload.state)) ended(event.payload);
  });
  report('install', await settle(api.invoke('yarvo_game_install',
      {manifestUrl: location.origin + '/downloads/v1/manifest.json', pack: 'base'})));
  const last = await end;
  report('progress', {states, last});
  report('detect', await settle(api.invoke('yarvo_game_detect', {})));
  report('launch', await settle(api.invoke('yarvo_game_launch',
      {preset: 'high', ticket: 'e2e-Ticket.123~abc', res: '1280\u00d7720', sound: false, mode: 'range'})));
  report('running', await settle(api.invoke('yarvo_game_status', {})));
  report('again', await settle(api.invoke('yarvo_game_launch', {preset: 'high'})));
  // The test lets the game end only after it has read the reports above.
  let now;
  do {
    await sleep(50);
    now = await settle(api.invoke('yarvo_game_status', {}));
  } while (now.ok && now.value.game_running);
  await report('exited', now);
  location.href = '/elsewhere/page';
})();
)";

constexpr const char* kElsewhereScript = R"(
const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
(async () => {
  const api = window.__YV_IPC;
  const answers = {};
  answers.status = await settle(api.invoke('yarvo_game_status', {}));
  answers.detect = await settle(api.invoke('yarvo_game_detect', {}));
  answers.install = await settle(api.invoke('yarvo_game_install',
      {manifestUrl: 'https://app.yarvo.example/downloads/v1/manifest.json', pack: 'base'}));
  answers.control = await settle(api.invoke('yarvo_game_control', {action: 'pause'}));
  answers.launch = await settle(api.invoke('yarvo_game_launch', {preset: 'high'}));
  fetch('/report/elsewhere', {method: 'POST', body: JSON.stringify(answers)});
})();
)";

std::string page(const char* script) {
  return std::string(
             R"(<!doctype html><html><head><meta charset="utf-8"><title>panel</title></head><body><script>)") +
         script + "</script></body></html>";
}

// A game that writes its arguments (one a line), folder, ticket variable
// and process group into `log`, then "started" once all of them are
// complete, and runs until "release" appears there.
std::string fake_game(const fs::path& log) {
  return "#!/bin/sh\n"
         "log='" +
         log.string() +
         "'\n"
         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$log/argv\"\n"
         "pwd > \"$log/cwd\"\n"
         "printf '%s' \"${YARVO_SSO_TICKET-<unset>}\" > \"$log/ticket\"\n"
         "cut -d' ' -f5 /proc/$$/stat > \"$log/pgid\"\n"
         ": > \"$log/started\"\n"
         "while [ ! -e \"$log/release\" ]; do sleep 0.05; done\n";
}

// The program the launch runs first from the game folder: it writes down
// the ticket variable it was given.
std::string fake_prelaunch(const fs::path& log) {
  return "#!/bin/sh\nprintf '%s' \"${YARVO_SSO_TICKET-<unset>}\" > '" + log.string() + "/prelaunch-ticket'\n";
}

std::string sha256_of(const std::string& bytes) {
  game::Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

void write_executable(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, fs::perms::owner_all);
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The game lives in a process group of its own, outside the shell's: a
// test that stops half-way must not leave it behind.
struct GameReaper {
  fs::path release;
  pid_t group = -1;
  ~GameReaper() {
    std::ofstream(release) << "";
    if (group > 0) ::kill(-group, SIGKILL);
  }
};

std::string game_error(const std::string& code, const std::string& message) {
  return Json{{"code", code}, {"message", message}}.dump();
}

TEST(GameE2e, APanelPageInstallsLaunchesAndFollowsTheGameAndAnotherPageIsRefused) {
  YARVO_REQUIRE_NETNS();
  YARVO_REQUIRE_DISPLAY();
  const fs::path game_dir = testing::make_temp_dir("e2e-game") / "battle";
  const fs::path log = testing::make_temp_dir("e2e-game-log");
  fs::create_directories(game_dir);
  write_executable(game_dir / "prelaunch", fake_prelaunch(log));
  GameReaper reaper{log / "release"};

  const std::string game = fake_game(log);
  const std::string data(300'000, '#');  // big enough to take more than one progress report

  auto service = fakes::FakeService::start(Json::array());
  ASSERT_TRUE(service.ok()) << service.error();
  auto& standin = (*service)->standin();
  standin.write_body_file("game.bin", game);
  standin.write_body_file("data.bin", data);
  // The manifest comes from the panel's host, the files from another host
  // under the service's domain; the proxy sends both to the stand-in.
  const Json manifest{{"schema", 1},
                      {"product", "yarvo-battle"},
                      {"version", "1.2.3"},
                      {"executable", {{"linux", "bin/game"}}},
                      {"packs",
                       {{"base",
                         {{"requires", Json::array()},
                          {"files",
                           {{{"path", "bin/game"},
                             {"size", game.size()},
                             {"sha256", sha256_of(game)},
                             {"exec", true},
                             {"url", "https://cdn.yarvo.example/downloads/v1/game.bin"}},
                            {{"path", "data/level.pak"},
                             {"size", data.size()},
                             {"sha256", sha256_of(data)},
                             {"exec", false},
                             {"url", "https://cdn.yarvo.example/downloads/v1/data.bin"}}}}}}}}};
  const Json html_headers{{"Content-Type", "text/html; charset=utf-8"}};
  standin.set_routes(Json::array({
      {{"method", "GET"},
       {"path", "/app/simulation*"},
       {"headers", html_headers},
       {"body", page(kPanelScript)}},
      {{"method", "GET"},
       {"path", "/elsewhere/*"},
       {"headers", html_headers},
       {"body", page(kElsewhereScript)}},
      // The service knows the user: the wall opens the gate.
      {{"method", "GET"},
       {"path", "/api/entitlements/me"},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", R"({"user":{"id":"u-1"}})"}},
      {{"method", "GET"}, {"path", "/downloads/v1/manifest.json"}, {"body", manifest.dump()}},
      {{"method", "GET"}, {"path", "/downloads/v1/game.bin"}, {"body_file", "game.bin"}},
      {{"method", "GET"}, {"path", "/downloads/v1/data.bin"}, {"body_file", "data.bin"}},
      {{"method", "POST"}, {"path", "/report/*"}, {"body", "ok"}},
  }));

  fakes::RunningProgram shell(**service, {YARVO_SHELL_BINARY},
                              {{"YARVO_SHARED_SIGNIN", "0"},
                               {"YARVO_GAME_DIR", game_dir.string()},
                               {"YARVO_GAME_GPU_ADAPTER", " 3 "},
                               {"YARVO_SSO_TICKET", kShellOwnTicket}});
  ASSERT_TRUE(shell.started()) << shell.error();
  const auto wait_for = [&](const std::string& name) -> std::optional<Json> {
    if (auto found = fakes::wait_for_report(standin, name, 60s)) return found;
    ADD_FAILURE() << "no report " << name << "; shell said:\n"
                  << shell.stderr_text() << "stand-in:\n"
                  << standin.diagnostics();
    return std::nullopt;
  };

  // Before the gate opened, the only refusal the page could meet is the
  // policy's sign-in one.
  const auto first = wait_for("first-status");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["status"]["value"]["state"], "idle") << first->dump();
  EXPECT_EQ((*first)["status"]["value"]["game_running"], false);
  EXPECT_EQ((*first)["status"]["value"]["game_pid"], 0);
  for (const auto& refusal : (*first)["refusals"]) {
    EXPECT_EQ(refusal, game_error("sign-in", "game client: sign in first"));
  }

  const auto installed = wait_for("install");
  ASSERT_TRUE(installed);
  EXPECT_EQ(*installed, (Json{{"ok", true}, {"value", {{"started", true}}}}));

  const auto progress = wait_for("progress");
  ASSERT_TRUE(progress);
  const Json& last = (*progress)["last"];
  EXPECT_EQ(last["state"], "done") << progress->dump();
  EXPECT_EQ(last["pack"], "base");
  EXPECT_EQ(last["bytes"], game.size() + data.size());
  EXPECT_EQ(last["total"], game.size() + data.size());
  EXPECT_EQ(last["files_done"], 2);
  EXPECT_EQ(last["files_total"], 2);
  const auto& states = (*progress)["states"];
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), "preparing") << progress->dump();
  EXPECT_EQ(states.back(), "done");
  for (const auto& state : states) EXPECT_NE(state, "error") << progress->dump();
  // Every file came from the files' host, through the proxy, to the stand-in.
  for (const char* file : {"/downloads/v1/game.bin", "/downloads/v1/data.bin"}) {
    bool fetched = false;
    for (const auto& request : standin.requests()) {
      if (request.path == file) {
        fetched = true;
        EXPECT_EQ(request.header("host"), "cdn.yarvo.example") << file;
      }
    }
    EXPECT_TRUE(fetched) << file;
  }
  EXPECT_EQ(read_file(game_dir / "client" / "bin" / "game"), game);
  EXPECT_EQ(read_file(game_dir / "client" / "data" / "level.pak"), data);
  EXPECT_NE(fs::status(game_dir / "client" / "bin" / "game").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  const auto detected = wait_for("detect");
  ASSERT_TRUE(detected);
  EXPECT_EQ((*detected)["value"], (Json{{"installed", true},
                                        {"version", "1.2.3"},
                                        {"path", (game_dir / "client").string()},
                                        {"root", game_dir.string()},
                                        {"executable", "bin/game"},
                                        {"packs", Json::array({"base"})},
                                        {"partialBytes", 0},
                                        {"platform", "linux"}}))
      << detected->dump();

  const auto launched = wait_for("launch");
  ASSERT_TRUE(launched);
  ASSERT_EQ((*launched)["ok"], true) << launched->dump();
  const pid_t pid = (*launched)["value"]["pid"].get<pid_t>();
  reaper.group = pid;
  const auto running = wait_for("running");
  ASSERT_TRUE(running);
  EXPECT_EQ((*running)["value"]["game_running"], true) << running->dump();
  EXPECT_EQ((*running)["value"]["game_pid"], pid);
  const auto again = wait_for("again");
  ASSERT_TRUE(again);
  EXPECT_EQ(
      *again,
      (Json{{"ok", false},
            {"error", game_error("busy", "the game is already running (pid " + std::to_string(pid) + ")")}}));

  // What the game got: the arguments one by one, its folder, the page's
  // ticket in its environment only, a process group of its own.
  ASSERT_TRUE(yarvo::testing::wait_for_path(log / "started", 30s)) << shell.stderr_text();
  const std::string quality =
      "-ini:GameUserSettings:[ScalabilityGroups]:sg.ViewDistanceQuality=3,"
      "[ScalabilityGroups]:sg.AntiAliasingQuality=3,[ScalabilityGroups]:sg.ShadowQuality=3,"
      "[ScalabilityGroups]:sg.GlobalIlluminationQuality=3,[ScalabilityGroups]:sg.ReflectionQuality=3,"
      "[ScalabilityGroups]:sg.PostProcessQuality=3,[ScalabilityGroups]:sg.TextureQuality=3,"
      "[ScalabilityGroups]:sg.EffectsQuality=3,[ScalabilityGroups]:sg.FoliageQuality=3,"
      "[ScalabilityGroups]:sg.ResolutionQuality=100";
  EXPECT_EQ(lines_of(read_file(log / "argv")),
            (std::vector<std::string>{
                "/Game/Stream/Maps/L_StreamRange?game=/Script/YarvoBattle.YarvoStreamGameMode?mode=range"
                "?diff=normal?type=realistic?tank=karrar?gfx=high?vsync=0?lang=fa",
                "-YarvoPreset=high", quality, "-graphicsadapter=3", "-windowed", "-ResX=1280", "-ResY=720",
                "-nosound"}));
  EXPECT_EQ(read_file(log / "ticket"), kTicket);
  EXPECT_EQ(read_file(log / "prelaunch-ticket"), "<unset>");
  EXPECT_EQ(read_file(log / "cwd"), fs::canonical(game_dir / "client").string() + "\n");
  EXPECT_EQ(read_file(log / "pgid"), std::to_string(pid) + "\n");
  EXPECT_EQ(shell.stderr_text().find(kTicket), std::string::npos) << "the ticket was logged";

  // The status says "running" for as long as the game runs, and follows it
  // to its end.
  EXPECT_FALSE(fakes::first_report(standin.requests(), "exited")) << "the game was said to end while it ran";
  std::ofstream(log / "release") << "";
  const auto exited = wait_for("exited");
  ASSERT_TRUE(exited);
  EXPECT_EQ((*exited)["ok"], true) << exited->dump();
  EXPECT_EQ((*exited)["value"]["game_running"], false);
  EXPECT_EQ((*exited)["value"]["game_pid"], 0);
  if (process_exists(pid)) {
    ADD_FAILURE() << "the slot was emptied before the game was reaped";
  } else {
    reaper.group = -1;  // gone: its number may already belong to another process
  }

  // Off the panel path the engine policy refuses every game command.
  const auto elsewhere = wait_for("elsewhere");
  ASSERT_TRUE(elsewhere);
  const Json refused{{"ok", false},
                     {"error", game_error("not-allowed", "game client: this page may not call it")}};
  for (const char* command : {"status", "detect", "install", "control", "launch"}) {
    EXPECT_EQ((*elsewhere)[command], refused) << command;
  }
}

}  // namespace
}  // namespace yarvo
